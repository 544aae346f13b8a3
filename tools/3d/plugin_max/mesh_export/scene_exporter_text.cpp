// Numbers as text with a decimal point whatever the user's locale, and script evaluation.

#include "scene_exporter.h"

#include "platform/max/inode.h"
#include "platform/max/script_errors.h"
#include "platform/max/script_listener.h"
#include "platform/max/script_parser.h"
#include "platform/max/script_stream.h"
#include "platform/max/script_value.h"

#include <clocale>
#include <cstdio>
#include <string>

namespace
{

/// The numeric locale that setEnglishNumericLocale replaced. One slot: the pair does not nest.
std::string SavedNumericLocale;

} // namespace

void CSceneExporter::setEnglishNumericLocale()
{
	const char *current = std::setlocale(LC_NUMERIC, nullptr);
	SavedNumericLocale = current ? current : "C";
	// "English" is the host runtime's name; where the C library knows no locale of that name, "C" writes numbers
	// the same way.
	if (!std::setlocale(LC_NUMERIC, "English"))
		std::setlocale(LC_NUMERIC, "C");
}

void CSceneExporter::restoreNumericLocale()
{
	std::setlocale(LC_NUMERIC, SavedNumericLocale.c_str());
}

bool CSceneExporter::parseFloatText(const char *text, float *value)
{
	setEnglishNumericLocale();
	std::string copy = text ? text : "";
	if (const size_t comma = copy.find(','); comma != std::string::npos)
		copy[comma] = '.';
	const bool ok = std::sscanf(copy.c_str(), "%g", value) == 1;
	restoreNumericLocale();
	return ok;
}

float CSceneExporter::textToFloat(const char *text)
{
	float value = 0.f;
	return parseFloatText(text, &value) ? value : 0.f;
}

std::string CSceneExporter::floatToText(float value)
{
	char buffer[64];
	setEnglishNumericLocale();
	std::snprintf(buffer, sizeof(buffer), "%g", double(value));
	restoreNumericLocale();
	return buffer;
}

std::string CSceneExporter::intToText(int value)
{
	char buffer[32];
	setEnglishNumericLocale();
	std::snprintf(buffer, sizeof(buffer), "%d", value);
	restoreNumericLocale();
	return buffer;
}

bool CSceneExporter::scriptEvaluate(const char *script, void *result, TScriptResultType type)
{
	init_thread_locals();
	// Parser, stream, compiled code and result stay reachable for the collector while they are in use.
	ValueLocals<4> vl;
	auto *parser = new Parser();
	auto *stream = new StringStream(script ? script : "");
	vl.slot[0] = parser;
	vl.slot[1] = stream;
	const MAXScriptSavedState saved = save_current_frames();
	try
	{
		vl.slot[2] = parser->compile_all(stream);
		vl.slot[3] = vl.slot[2]->eval();
		stream->close();
		if (Value *value = vl.slot[3])
		{
			switch (type)
			{
			case scriptFloat: *static_cast<float *>(result) = value->to_float(); break;
			case scriptBoolean: *static_cast<bool *>(result) = value->to_bool(); break;
			case scriptNodeResult: *static_cast<INode **>(result) = value->to_node(); break;
			case scriptNoResult: break;
			}
		}
		return true;
	}
	catch (const MAXScriptException &)
	{
		restore_current_frames(saved);
		stream->close();
		return false;
	}
}
