#include "platform/windows/resources.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/windows/thread.h"
#include "platform/windows/version.h"

namespace KVWIN
{

namespace
{

/// What one module supplies.
struct CModuleResources
{
	const void *base = nullptr;
	std::string path;
	std::map<int, CDialogTemplate> dialogs;
	std::map<UINT, std::string> strings;
	std::vector<BYTE> version;
	/// A cursor's handle is the address of its picture here, which stays put while the module is loaded.
	std::map<int, std::unique_ptr<CCursorImage>> cursors;
};

/// The system arrow; its handle is the address of this value.
const int systemArrow = 32512;

HCURSOR arrowCursor()
{
	return reinterpret_cast<HCURSOR>(const_cast<int *>(&systemArrow));
}

/// The current cursor. Guarded by the table's mutex.
HCURSOR currentCursor = arrowCursor();

/// The version block as GetFileVersionInfo hands it out: this header, then the texts as pairs of zero-terminated
/// name and value. It holds no pointer, so that a copy of it can be queried.
struct CVersionBlockHeader
{
	char magic[4] = {'K', 'V', 'V', 'R'};
	DWORD size = 0;
	VS_FIXEDFILEINFO fixed;
	/// Language 0x0409 (English) in the low word, code page 1200 in the high one.
	DWORD translation = 0x04B00409;
	DWORD stringCount = 0;
};

struct CResourceTable
{
	std::mutex mutex;
	std::vector<std::unique_ptr<CModuleResources>> modules;
};

CResourceTable &table()
{
	static CResourceTable t;
	return t;
}

std::string realPath(const std::string &path)
{
	char resolved[PATH_MAX];
	return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

CModuleResources &resourcesAt(const void *base)
{
	auto &modules = table().modules;
	for (auto &m : modules)
		if (m->base == base)
			return *m;
	auto m = std::make_unique<CModuleResources>();
	m->base = base;
	Dl_info info;
	if (dladdr(base, &info) && info.dli_fname)
		m->path = realPath(info.dli_fname);
	modules.push_back(std::move(m));
	return *modules.back();
}

CModuleResources *findRegistered(const void *base)
{
	for (auto &m : table().modules)
		if (m->base == base)
			return m.get();
	return nullptr;
}

/// Where the first segment of an object is mapped: the address that dladdr gives as its base.
const void *mappedBase(const dl_phdr_info *info)
{
	ElfW(Addr) lowest = ~(ElfW(Addr))0;
	for (int i = 0; i < info->dlpi_phnum; ++i)
		if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
			lowest = info->dlpi_phdr[i].p_vaddr;
	if (lowest == ~(ElfW(Addr))0)
		return nullptr;
	const ElfW(Addr) page = (ElfW(Addr))sysconf(_SC_PAGESIZE);
	return (const void *)(info->dlpi_addr + (lowest & ~(page - 1)));
}

struct CLoadedObject
{
	std::string name;
	const void *base = nullptr;
};

/// The objects of the process, the program first (with an empty name).
std::vector<CLoadedObject> loadedObjects()
{
	std::vector<CLoadedObject> objects;
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t, void *data)
	    {
		    static_cast<std::vector<CLoadedObject> *>(data)->push_back(
		        {info->dlpi_name ? info->dlpi_name : "", mappedBase(info)});
		    return 0;
	    },
	    &objects);
	return objects;
}

/// How many times objects may have been loaded and unloaded so far: while neither count moves, every handle and
/// address names the object it named before.
std::pair<unsigned long long, unsigned long long> loadCounts()
{
	std::pair<unsigned long long, unsigned long long> counts{0, 0};
	dl_iterate_phdr(
	    [](dl_phdr_info *info, size_t size, void *data)
	    {
		    auto *out = static_cast<std::pair<unsigned long long, unsigned long long> *>(data);
		    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs))
			    *out = {info->dlpi_adds, info->dlpi_subs};
		    return 1;
	    },
	    &counts);
	return counts;
}

const void *findModuleBase(HINSTANCE instance);

/// The base of the module that instance names: its load address, the handle that dlopen gave (dlopen(null) for
/// the program), an address inside it, or null for the program. Finding it asks the loader about every object, so
/// the answers are kept until an object comes or goes. The caller holds the table's lock.
const void *resolveInstance(HINSTANCE instance)
{
	if (instance && findRegistered(instance))
		return instance;
	static std::pair<unsigned long long, unsigned long long> knownCounts{~0ull, ~0ull};
	static std::vector<std::pair<HINSTANCE, const void *>> known;
	const auto counts = loadCounts();
	if (counts != knownCounts || counts == std::pair<unsigned long long, unsigned long long>{0, 0})
	{
		known.clear();
		knownCounts = counts;
	}
	for (const auto &[handle, base] : known)
		if (handle == instance)
			return base;
	const void *base = findModuleBase(instance);
	known.emplace_back(instance, base);
	return base;
}

const void *findModuleBase(HINSTANCE instance)
{
	const std::vector<CLoadedObject> objects = loadedObjects();
	void *program = dlopen(nullptr, RTLD_LAZY);
	if (program)
		dlclose(program);
	if (!instance || instance == program)
		return objects.empty() ? nullptr : objects.front().base;
	// Handles first: the loader keeps them in its own memory, where an address lookup would name the loader. The
	// loader's list is read before asking it for handles, which it must not be asked for while it is walked.
	for (const CLoadedObject &object : objects)
	{
		if (object.name.empty())
			continue;
		void *handle = dlopen(object.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
		if (!handle)
			continue;
		dlclose(handle);
		if (handle == instance)
			return object.base;
	}
	Dl_info info;
	if (dladdr(instance, &info) && info.dli_fbase)
		return info.dli_fbase;
	return nullptr;
}

int resourceId(LPCSTR name)
{
	if (IS_INTRESOURCE(name))
		return (int)(std::uintptr_t)name;
	// "#101" names resource 101.
	if (name && name[0] == '#')
		return std::atoi(name + 1);
	return -1;
}

DWORD packVersion(WORD high, WORD low)
{
	return ((DWORD)high << 16) | low;
}

std::vector<BYTE> buildVersionBlock(CFileVersion file, CFileVersion product,
                                    std::initializer_list<std::pair<const char *, const char *>> strings)
{
	CVersionBlockHeader header;
	header.fixed.dwFileVersionMS = packVersion(file.major, file.minor);
	header.fixed.dwFileVersionLS = packVersion(file.build, file.revision);
	header.fixed.dwProductVersionMS = packVersion(product.major, product.minor);
	header.fixed.dwProductVersionLS = packVersion(product.build, product.revision);
	header.stringCount = (DWORD)strings.size();
	std::string texts;
	for (const auto &[name, value] : strings)
	{
		texts += name ? name : "";
		texts += '\0';
		texts += value ? value : "";
		texts += '\0';
	}
	header.size = (DWORD)(sizeof header + texts.size());
	std::vector<BYTE> block(header.size);
	std::memcpy(block.data(), &header, sizeof header);
	std::memcpy(block.data() + sizeof header, texts.data(), texts.size());
	return block;
}

CModuleResources *findByFile(const char *fileName)
{
	if (!fileName || !*fileName)
		return nullptr;
	std::string wanted = fileName;
	for (char &c : wanted)
		if (c == '\\')
			c = '/';
	const bool bare = wanted.find('/') == std::string::npos;
	const std::string resolved = realPath(wanted);
	for (auto &m : table().modules)
	{
		if (m->version.empty())
			continue;
		if (m->path == resolved)
			return m.get();
		const std::string name = m->path.substr(m->path.find_last_of('/') + 1);
		if (bare && strcasecmp(name.c_str(), wanted.c_str()) == 0)
			return m.get();
	}
	return nullptr;
}

} // namespace

HINSTANCE moduleOf(const void *address)
{
	Dl_info info;
	if (!address || !dladdr(address, &info))
		return nullptr;
	return (HINSTANCE) const_cast<void *>(info.dli_fbase);
}

CDialogResource::CDialogResource(int id, const CDialogTemplate &templ) : _Module(moduleOf(this)), _Id(id)
{
	std::lock_guard lock(table().mutex);
	resourcesAt(_Module).dialogs[id] = templ;
}

CDialogResource::~CDialogResource()
{
	std::lock_guard lock(table().mutex);
	if (CModuleResources *m = findRegistered(_Module))
		m->dialogs.erase(_Id);
}

CStringTableResource::CStringTableResource(std::initializer_list<std::pair<UINT, const char *>> strings)
    : _Module(moduleOf(this))
{
	std::lock_guard lock(table().mutex);
	CModuleResources &m = resourcesAt(_Module);
	for (const auto &[id, text] : strings)
	{
		m.strings[id] = text ? text : "";
		_Ids.push_back(id);
	}
}

CStringTableResource::~CStringTableResource()
{
	std::lock_guard lock(table().mutex);
	if (CModuleResources *m = findRegistered(_Module))
		for (UINT id : _Ids)
			m->strings.erase(id);
}

CVersionResource::CVersionResource(CFileVersion fileVersion, CFileVersion productVersion,
                                   std::initializer_list<std::pair<const char *, const char *>> strings)
    : _Module(moduleOf(this))
{
	std::lock_guard lock(table().mutex);
	resourcesAt(_Module).version = buildVersionBlock(fileVersion, productVersion, strings);
}

CVersionResource::~CVersionResource()
{
	std::lock_guard lock(table().mutex);
	if (CModuleResources *m = findRegistered(_Module))
		m->version.clear();
}

CCursorResource::CCursorResource(int id, CCursorImage image) : _Module(moduleOf(this)), _Id(id)
{
	std::lock_guard lock(table().mutex);
	auto &cursor = resourcesAt(_Module).cursors[id];
	if (!cursor)
		cursor = std::make_unique<CCursorImage>(std::move(image));
}

const CCursorImage *cursorImage(HCURSOR cursor)
{
	std::lock_guard lock(table().mutex);
	for (const auto &m : table().modules)
		for (const auto &[id, image] : m->cursors)
			if (reinterpret_cast<HCURSOR>(image.get()) == cursor)
				return image.get();
	return nullptr;
}

CCursorResource::~CCursorResource()
{
	std::lock_guard lock(table().mutex);
	CModuleResources *m = findRegistered(_Module);
	const auto it = m ? m->cursors.find(_Id) : decltype(m->cursors.end()){};
	if (!m || it == m->cursors.end())
		return;
	// A cursor of a module that goes away is no longer shown.
	if (currentCursor == reinterpret_cast<HCURSOR>(it->second.get()))
		currentCursor = arrowCursor();
	m->cursors.erase(it);
}

const CDialogTemplate *findDialogTemplate(HINSTANCE instance, LPCSTR name)
{
	const int id = resourceId(name);
	std::lock_guard lock(table().mutex);
	CModuleResources *m = findRegistered(resolveInstance(instance));
	if (!m)
		return nullptr;
	const auto it = m->dialogs.find(id);
	return it == m->dialogs.end() ? nullptr : &it->second;
}

} // namespace KVWIN

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
	using namespace KVWIN;
	if (!buffer || size < 0)
		return 0;
	std::lock_guard lock(table().mutex);
	CModuleResources *m = findRegistered(resolveInstance(instance));
	const auto it = m ? m->strings.find(id) : decltype(m->strings.end()){};
	if (!m || it == m->strings.end())
	{
		if (size > 0)
			buffer[0] = 0;
		return 0;
	}
	const std::string &text = it->second;
	if (size == 0)
	{
		*reinterpret_cast<const char **>(buffer) = text.c_str();
		return (int)text.size();
	}
	const int n = std::min((int)text.size(), size - 1);
	std::memcpy(buffer, text.data(), (std::size_t)n);
	buffer[n] = 0;
	return n;
}

DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle)
{
	using namespace KVWIN;
	if (handle)
		*handle = 0;
	std::lock_guard lock(table().mutex);
	const CModuleResources *m = findByFile(fileName);
	return m ? (DWORD)m->version.size() : 0;
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD size, LPVOID data)
{
	using namespace KVWIN;
	if (!data)
		return FALSE;
	std::lock_guard lock(table().mutex);
	const CModuleResources *m = findByFile(fileName);
	if (!m || size < m->version.size())
		return FALSE;
	std::memcpy(data, m->version.data(), m->version.size());
	return TRUE;
}

BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID *buffer, UINT *length)
{
	using KVWIN::CVersionBlockHeader;
	if (!block || !subBlock || !buffer)
		return FALSE;
	// The mark first: a block that is not one of ours may be shorter than the header.
	if (std::memcmp(block, "KVVR", 4) != 0)
		return FALSE;
	CVersionBlockHeader header;
	std::memcpy(&header, block, sizeof header);
	if (header.size < sizeof header)
		return FALSE;
	auto *bytes = static_cast<const char *>(block);
	std::string path = subBlock;
	if (path == "\\" || path.empty())
	{
		*buffer = const_cast<char *>(bytes + offsetof(CVersionBlockHeader, fixed));
		if (length)
			*length = sizeof(VS_FIXEDFILEINFO);
		return TRUE;
	}
	if (strcasecmp(path.c_str(), "\\VarFileInfo\\Translation") == 0)
	{
		*buffer = const_cast<char *>(bytes + offsetof(CVersionBlockHeader, translation));
		if (length)
			*length = sizeof(DWORD);
		return TRUE;
	}
	const std::string prefix = "\\StringFileInfo\\";
	if (path.size() <= prefix.size() || strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) != 0)
		return FALSE;
	const std::size_t slash = path.find('\\', prefix.size());
	if (slash == std::string::npos)
		return FALSE;
	const std::string name = path.substr(slash + 1);
	const char *p = bytes + sizeof header;
	const char *end = bytes + header.size;
	for (DWORD i = 0; i < header.stringCount && p < end; ++i)
	{
		const char *key = p;
		const char *value = key + strnlen(key, (std::size_t)(end - key)) + 1;
		if (value >= end)
			return FALSE;
		const std::size_t valueLength = strnlen(value, (std::size_t)(end - value));
		if (strcasecmp(key, name.c_str()) == 0)
		{
			*buffer = const_cast<char *>(value);
			if (length)
				*length = (UINT)valueLength + 1;
			return TRUE;
		}
		p = value + valueLength + 1;
	}
	return FALSE;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name)
{
	using namespace KVWIN;
	constexpr DWORD errorResourceNameNotFound = 1814;
	const int id = resourceId(name);
	if (!instance && id == systemArrow)
		return arrowCursor();
	std::lock_guard lock(table().mutex);
	CModuleResources *m = findRegistered(resolveInstance(instance));
	const auto it = m ? m->cursors.find(id) : decltype(m->cursors.end()){};
	if (!m || it == m->cursors.end())
	{
		SetLastError(errorResourceNameNotFound);
		return nullptr;
	}
	return reinterpret_cast<HCURSOR>(it->second.get());
}

HCURSOR SetCursor(HCURSOR cursor)
{
	using namespace KVWIN;
	std::lock_guard lock(table().mutex);
	return std::exchange(currentCursor, cursor);
}

HCURSOR GetCursor()
{
	using namespace KVWIN;
	std::lock_guard lock(table().mutex);
	return currentCursor;
}
