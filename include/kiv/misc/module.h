/// A dynamic library opened by name at run time, and the symbols it exports.
///
///     CModule module("kvdriver_opengl_r.dll");
///     if (module.load())
///         auto create = reinterpret_cast<IDriver *(*)()>(module.getProcAddress("KV3D_createIDriverInstance"));
///
/// A module is loaded at most once; the destructor frees it.
#pragma once

#include <string>

namespace KVMISC
{

class CModule
{
public:
	explicit CModule(const std::string &name);
	CModule(const CModule &) = delete;
	CModule &operator=(const CModule &) = delete;
	virtual ~CModule();

	/// Logs the folder it is found in, or why it could not be opened. False when already loaded.
	bool load();
	/// False when nothing is loaded or it was freed already: the library is released once. The handle keeps its
	/// value, so a freed module is not loaded again.
	bool free();
	/// Null when the module is not loaded or has no such export.
	[[nodiscard]] void *getProcAddress(const std::string &symbol) const;

private:
	std::string _Name;
	void *_Handle = nullptr;
	bool _Freed = false;
};

} // namespace KVMISC
