/*
 * Checks the exporter's helpers for number text, script evaluation and node flags, and the reports
 * it sends to the listener, the log and message boxes. The number tests switch the process to a
 * comma locale where one is installed and restore the old one on exit. The listener tests put
 * their own stream in the thread's current_stdout, report, and put the former stream back before
 * they compare.
 */
#include "export_fixture.h"

#include "platform/max/camera.h"
#include "platform/max/light.h"
#include "platform/max/patch_grid.h"
#include "platform/max/patch_object.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_stream.h"
#include "tests/collision/log_capture.h"
#include "tests/misc/scratch_dir.h"

#include <clocale>
#include <cstring>
#include <filesystem>

using namespace KVTEST;

namespace
{

/// A comma locale when the system has one, so that the tests below show that it does not matter.
const char *selectCommaLocale()
{
	// setlocale returns null for a locale that isn't installed, so the loop stops at the first one
	// that is, and that one is then in force for the whole process. A null result means no change,
	// and callers skip their locale checks.
	for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
		if (std::setlocale(LC_NUMERIC, name))
			return name;
	return nullptr;
}

/// Restores the locale the test found.
struct CLocaleGuard
{
	// Copied into a string because later setlocale calls may overwrite the buffer the returned
	// pointer refers to.
	std::string Saved = std::setlocale(LC_NUMERIC, nullptr);
	~CLocaleGuard() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
};

} // namespace

TEST(SceneExporterText, ParsesDecimalCommasAndPointsAlike)
{
	// The guard must come before selectCommaLocale, or it would save the comma locale as the one
	// to restore.
	const CLocaleGuard guard;
	const char *locale = selectCommaLocale();
	// Comma and point both count as the decimal mark, and parsing ends at a second one: "1,5,2"
	// gives 1.5. Text without a leading number makes parseFloatText return false and textToFloat
	// return 0.
	const struct
	{
		const char *text;
		bool ok;
		float value;
	} cases[] = {{"0,5", true, 0.5f}, {"1,5,2", true, 1.5f}, {"2.25", true, 2.25f},
	             {" -3", true, -3.f}, {"abc", false, 0.f},   {"", false, 0.f}};
	for (const auto &c : cases)
	{
		float value = 0.f;
		EXPECT_EQ(CSceneExporter::parseFloatText(c.text, &value), c.ok) << c.text;
		EXPECT_EQ(CSceneExporter::textToFloat(c.text), c.value) << c.text;
		if (locale)
		{
			EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), std::string(locale)) << c.text;
		}
	}
}

TEST(SceneExporterText, WritesNumbersWithAPointWhateverTheLocale)
{
	const CLocaleGuard guard;
	const char *locale = selectCommaLocale();
	EXPECT_EQ(CSceneExporter::floatToText(1000.f), "1000");
	EXPECT_EQ(CSceneExporter::floatToText(0.02f), "0.02");
	EXPECT_EQ(CSceneExporter::floatToText(-1.5f), "-1.5");
	EXPECT_EQ(CSceneExporter::intToText(-3), "-3");
	if (locale)
	{
		EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), std::string(locale));
	}
}

TEST_F(ExportTest, ScriptEvaluationConvertsItsResultAndLeavesItAloneOnFailure)
{
	INode *box = addBox("crate", 2.f, 2.f, 7.5f);
	// The script's $ stands for the current selection, so the box must be selected before $.height
	// is evaluated.
	ip->SelectNode(box);

	float height = -1.f;
	EXPECT_TRUE(CSceneExporter::scriptEvaluate("$.height", &height, scriptFloat));
	EXPECT_EQ(height, 7.5f);

	bool flag = false;
	EXPECT_TRUE(CSceneExporter::scriptEvaluate("1 < 2", &flag, scriptBoolean));
	EXPECT_TRUE(flag);

	INode *found = nullptr;
	EXPECT_TRUE(CSceneExporter::scriptEvaluate("$crate", &found, scriptNodeResult));
	EXPECT_EQ(found, box);

	float untouched = 42.f;
	// A syntax error, a call of an undefined function and a result of the wrong type each return
	// false and leave 42 in the output.
	EXPECT_FALSE(CSceneExporter::scriptEvaluate("1 + (", &untouched, scriptFloat));
	EXPECT_FALSE(CSceneExporter::scriptEvaluate("undefinedFunctionOfNoOne 3", &untouched, scriptFloat));
	EXPECT_FALSE(CSceneExporter::scriptEvaluate("\"text\"", &untouched, scriptFloat));
	EXPECT_EQ(untouched, 42.f);
}

TEST_F(ExportTest, ReportsPrintTheTextAsItStandsInTheListener)
{
	init_thread_locals();
	StringStream listener;
	CharStream *previous = thread_locals()->current_stdout;
	// The local stream must be taken out again before it goes out of scope, or the thread would
	// keep a dangling pointer.
	thread_locals()->current_stdout = &listener;
	exporter->reportError("100%s done %d");
	exporter->reportWarning("second");
	thread_locals()->current_stdout = previous;
	EXPECT_EQ(listener.text(), "100%s done %d\nsecond\n");
}

TEST_F(ExportTest, ReportsLogTheSceneFileThenTheTextAndShowABoxWhenAsked)
{
	const std::filesystem::path scene = KVTEST::scratchDir() + "report.max";
	ASSERT_EQ(ip->SaveToFile(scene.string().c_str()), 1);
	const CLogCapture log;
	const CSceneExporter boxed(true, false, false, ip, "Kiv Export", nullptr);
	for (const CSceneExporter *reporter : {static_cast<const CSceneExporter *>(exporter.get()), &boxed})
	{
		testing::internal::CaptureStdout();
		reporter->reportError("50% of %s");
		reporter->reportWarning("late");
		const std::string printed = testing::internal::GetCapturedStdout();
		// Both reporters write the same four log entries, but only the one made with true as its
		// first argument also prints message boxes.
		const bool box = reporter == &boxed;
		EXPECT_EQ(printed.find("message box \"Kiv Export\" (warning): 50% of %s [OK]") != std::string::npos, box)
		    << printed;
		EXPECT_EQ(printed.find("message box \"Kiv Export\" (warning): late [OK]") != std::string::npos, box) << printed;
	}
	std::filesystem::remove(scene);
	const std::string error = "Error in max file " + scene.string() + " : \n";
	const std::string warning = "Warning in max file " + scene.string() + " : \n";
	const std::vector<std::string> expected = {error, "50% of %s\n", warning, "late\n",
	                                           error, "50% of %s\n", warning, "late\n"};
	EXPECT_EQ(log.warnings(), expected);
}

TEST_F(ExportTest, NodeErrorsCarryWholeNamesOfAnyLength)
{
	const std::string name(2000, 'n');
	// The node's name ends in %d: it must replace %s without being read as a format itself, and
	// its 2000 letters must not be cut.
	INode *node = addBox((name + "%d").c_str());
	init_thread_locals();
	StringStream listener;
	CharStream *previous = thread_locals()->current_stdout;
	thread_locals()->current_stdout = &listener;
	exporter->reportNodeError(node, "Can't export %s now");
	thread_locals()->current_stdout = previous;
	EXPECT_EQ(listener.text(), "Can't export " + name + "%d now\n");
}

TEST_F(ExportTest, ClassifiesNodesForExport)
{
	INode *box = addBox("box");
	INode *wall = addBox("wall");
	CSceneExporter::writeAppDataInt(wall, AppDataCollision, 1);
	INode *light = ip->CreateObjectNode(NewDefaultLight(OMNI_LIGHT));
	INode *camera = ip->CreateObjectNode(new GenCamera(FREE_CAMERA));
	INode *patch = ip->CreateObjectNode(CreateNewPatchObject());
	INode *grid = ip->CreateObjectNode(new QuadPatchObject);

	EXPECT_TRUE(CSceneExporter::canExportAsMesh(box, 0, true));
	EXPECT_TRUE(CSceneExporter::canExportAsMesh(wall, 0, false));
	EXPECT_FALSE(CSceneExporter::canExportAsMesh(wall, 0, true));
	EXPECT_FALSE(CSceneExporter::canExportAsMesh(light, 0, false));
	EXPECT_FALSE(CSceneExporter::canExportAsMesh(camera, 0, false));
	// Patches become triangles through the host's own conversion.
	EXPECT_TRUE(CSceneExporter::canExportAsMesh(patch, 0, true));
	EXPECT_TRUE(CSceneExporter::canExportAsMesh(grid, 0, true));
	EXPECT_FALSE(CSceneExporter::canExportAsMesh(ip->GetRootNode(), 0, false));

	EXPECT_FALSE(CSceneExporter::hasVegetableFlag(box, 0));
	// A value of 2 counts as set, not just 1, and before this write the missing entry reads as
	// unset.
	CSceneExporter::writeAppDataInt(box, AppDataVegetable, 2);
	EXPECT_TRUE(CSceneExporter::hasVegetableFlag(box, 0));
	EXPECT_FALSE(CSceneExporter::hasLodCharacterFlag(box, 0));
	CSceneExporter::writeAppDataInt(box, AppDataLodCharacter, 1);
	EXPECT_TRUE(CSceneExporter::hasLodCharacterFlag(box, 0));
}
