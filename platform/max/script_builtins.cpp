// The language's own global functions, those that need no scene.

#include "platform/max/script_listener.h"
#include "platform/max/script_primitive.h"

def_visible_primitive(print, "print");
def_visible_primitive(append, "append");

/// print value: writes the value as the language shows it and a line end; answers the value.
Value *print_cf(Value **arg_list, int count)
{
	check_arg_count(print, 1, count);
	std::string text = arg_list[0]->printed();
	text += '\n';
	thread_locals()->current_stdout->puts(text.c_str());
	return arg_list[0];
}

/// append array value: adds the value at the end; answers the array.
Value *append_cf(Value **arg_list, int count)
{
	check_arg_count(append, 2, count);
	type_check(arg_list[0], Array, "append [array] [value]");
	return static_cast<Array *>(arg_list[0])->append(arg_list[1]);
}
