// The example bank module: one script function, KivWriteExampleBank folder, that writes the example tile bank and
// its bitmaps into the folder (made when missing) and answers whether every file was written. It offers the host
// no class.

#include "tools/example_bank/tile_bank_generator.h"

#include "platform/max/plugin_entry.h"
#include "platform/max/script_primitive.h"

#include <filesystem>
#include <system_error>

KIV_PLUGIN_EXPORT BOOL DllMain(HINSTANCE, ULONG, LPVOID)
{
	return TRUE;
}

KIV_PLUGIN_EXPORT const TCHAR *LibDescription()
{
	return "Kiv example tile bank";
}

KIV_PLUGIN_EXPORT int LibNumberClasses()
{
	return 0;
}

KIV_PLUGIN_EXPORT ClassDesc *LibClassDesc(int)
{
	return nullptr;
}

KIV_PLUGIN_EXPORT ULONG LibVersion()
{
	return VERSION_3DSMAX;
}

def_visible_primitive(KivWriteExampleBank, "KivWriteExampleBank");

Value *KivWriteExampleBank_cf(Value **arg_list, int count)
{
	check_arg_count(KivWriteExampleBank, 1, count);
	type_check(arg_list[0], String, "KivWriteExampleBank [folder]");
	const std::string folder = arg_list[0]->to_string();
	std::error_code error;
	std::filesystem::create_directories(folder, error);
	return bool_result(!error && KVEXAMPLE::writeExampleTileBank(folder));
}
