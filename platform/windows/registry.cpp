/*
 * Keeps a tree of keys and values in memory and mirrors it in a text file that several processes
 * may share. A handle leads to a path of names, and a call looks that path up in the tree afresh,
 * so handles outlive a reload of the tree. Reading calls work on the tree as last loaded. Changing
 * calls take the mutex, then a file lock that rereads the file, then alter the tree and write all
 * of it back. Pointers into the tree must therefore be fetched after the file lock is taken, since
 * the reread destroys the old nodes.
 */
#include "platform/windows/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace
{

struct CValue
{
	std::string name;
	DWORD type = REG_NONE;
	std::vector<BYTE> data;
};

struct CKey
{
	std::string name;
	// Held by pointer, so a CKey stays at its address when the vector grows; load and the creating
	// call keep such pointers while they add keys.
	std::vector<std::unique_ptr<CKey>> subkeys;
	std::vector<CValue> values;

	CKey *subkey(const std::string &wanted)
	{
		for (auto &k : subkeys)
			if (strcasecmp(k->name.c_str(), wanted.c_str()) == 0)
				return k.get();
		return nullptr;
	}
	// The pointer is good until values next grows or shrinks, because the values lie in the vector
	// itself.
	CValue *value(const std::string &wanted)
	{
		for (auto &v : values)
			if (strcasecmp(v.name.c_str(), wanted.c_str()) == 0)
				return &v;
		return nullptr;
	}
};

/// An open key names its key by path, so that a key deleted under it is noticed rather than touched.
struct COpenKey
{
	// The first name is that of a root, so a path of length 1 means the root itself.
	std::vector<std::string> path;
	REGSAM access = 0;
};

const struct
{
	HKEY handle;
	const char *name;
} Roots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
};

struct CRegistry
{
	std::mutex mutex;
	bool loaded = false;
	std::string file;
	// A nameless container whose subkeys are the roots; its own path is empty.
	CKey root;
	// Owns the COpenKey objects from openHandle until RegCloseKey. Membership is tested by
	// address, so a handle can be refused without reading through it.
	std::unordered_set<COpenKey *> open;
};

CRegistry &registry()
{
	static CRegistry r;
	return r;
}

// Empty parts are dropped: "\A\\B\" gives A and B. Null or empty text gives no parts, which
// callers take as the key itself.
std::vector<std::string> splitPath(const char *path)
{
	std::vector<std::string> parts;
	std::string part;
	for (const char *p = path ? path : ""; *p; ++p)
	{
		if (*p == '\\')
		{
			if (!part.empty())
				parts.push_back(part);
			part.clear();
		}
		else
			part += *p;
	}
	if (!part.empty())
		parts.push_back(part);
	return parts;
}

// An empty path answers root itself; the first name that is missing ends the walk with null.
CKey *find(CKey &root, const std::vector<std::string> &path)
{
	CKey *k = &root;
	for (const auto &name : path)
		if (!(k = k->subkey(name)))
			return nullptr;
	return k;
}

// Keeps a text on one line of the file and its quotes unambiguous; unescape reverses it. Bytes
// from 0x80 up pass unchanged, so UTF-8 stays readable.
std::string escape(const std::string &text)
{
	std::string out;
	// Unsigned, because with a signed char the bytes from 0x80 up would be negative and fall into
	// the control-character branch.
	for (unsigned char c : text)
	{
		if (c == '\\' || c == '"')
		{
			out += '\\';
			out += (char)c;
		}
		else if (c == '\n')
			out += "\\n";
		else if (c == '\r')
			out += "\\r";
		else if (c == '\t')
			out += "\\t";
		else if (c < 0x20 || c == 0x7F)
		{
			char hex[5];
			std::snprintf(hex, sizeof hex, "\\x%02x", c);
			out += hex;
		}
		else
			out += (char)c;
	}
	return out;
}

/// Reads a quoted text from line at i (just past the opening quote) up to its closing quote.
bool unescape(const std::string &line, std::size_t &i, std::string &out)
{
	for (; i < line.size(); ++i)
	{
		const char c = line[i];
		if (c == '"')
		{
			// Leaves i just after the quote, where parseValue expects the equals sign.
			++i;
			return true;
		}
		if (c != '\\')
		{
			out += c;
			continue;
		}
		if (++i >= line.size())
			return false;
		switch (line[i])
		{
		case 'n': out += '\n'; break;
		case 'r': out += '\r'; break;
		case 't': out += '\t'; break;
		case 'x':
		{
			if (i + 2 >= line.size())
				return false;
			const std::string hex = line.substr(i + 1, 2);
			char *end = nullptr;
			const long v = std::strtol(hex.c_str(), &end, 16);
			if (*end)
				return false;
			out += (char)v;
			// Stops on the second digit, as the loop's own step moves past it: for \x41 the letter
			// A is added and reading goes on after the 1.
			i += 2;
			break;
		}
		default: out += line[i];
		}
	}
	// The line ended before a closing quote, so the text is incomplete.
	return false;
}

/// A REG_SZ that is one text and its terminating zero is stored as that text.
bool isPlainText(const CValue &v)
{
	// The first zero must also be the last byte. "ab" with its zero qualifies; a text with a zero
	// inside, or without one at the end, is written as hex so that its exact bytes come back.
	return v.type == REG_SZ && !v.data.empty() && v.data.back() == 0 &&
	       std::find(v.data.begin(), v.data.end() - 1, 0) == v.data.end() - 1;
}

void writeKey(std::ostream &out, const CKey &key, const std::string &path)
{
	// Every key below a root has its section, so that an empty key survives too; a root needs one only for values.
	if (!path.empty() && (path.find('\\') != std::string::npos || !key.values.empty()))
	{
		out << "[" << path << "]\n";
		for (const auto &v : key.values)
		{
			out << "\"" << escape(v.name) << "\"=";
			if (isPlainText(v))
				out << "sz:\"" << escape(std::string(v.data.begin(), v.data.end() - 1)) << "\"";
			else if (v.type == REG_DWORD && v.data.size() == 4)
			{
				// Copied in the machine's byte order here and in parseValue, so the number
				// survives: 10 is written as dword:0000000a. A REG_DWORD that is not 4 bytes long
				// takes the hex form below.
				DWORD d;
				std::memcpy(&d, v.data.data(), 4);
				char hex[9];
				std::snprintf(hex, sizeof hex, "%08x", d);
				out << "dword:" << hex;
			}
			else
			{
				// The type is decimal and the bytes are hexadecimal: type 3 with bytes 1 and 255
				// becomes hex(3):01,ff. An empty value has nothing after the colon.
				out << "hex(" << v.type << "):";
				for (std::size_t i = 0; i < v.data.size(); ++i)
				{
					char hex[4];
					std::snprintf(hex, sizeof hex, "%s%02x", i ? "," : "", v.data[i]);
					out << hex;
				}
			}
			out << "\n";
		}
	}
	for (const auto &sub : key.subkeys)
		writeKey(out, *sub, path.empty() ? sub->name : path + "\\" + sub->name);
}

bool parseValue(const std::string &line, CValue &value)
{
	std::size_t i = 1;
	if (line.empty() || line[0] != '"' || !unescape(line, i, value.name))
		return false;
	if (i >= line.size() || line[i] != '=')
		return false;
	const std::string rest = line.substr(i + 1);
	// Searching backwards from position 0 can match only at the start, so this is a prefix test.
	if (rest.rfind("sz:\"", 0) == 0)
	{
		std::string text;
		std::size_t j = 4;
		if (!unescape(rest, j, text))
			return false;
		value.type = REG_SZ;
		value.data.assign(text.begin(), text.end());
		// Puts back the terminating zero that writeKey left off.
		value.data.push_back(0);
		return true;
	}
	if (rest.rfind("dword:", 0) == 0)
	{
		char *end = nullptr;
		const unsigned long d = std::strtoul(rest.c_str() + 6, &end, 16);
		// Six characters of prefix and eight digits make 14.
		if (*end || rest.size() != 14)
			return false;
		const DWORD dword = (DWORD)d;
		value.type = REG_DWORD;
		value.data.resize(4);
		std::memcpy(value.data.data(), &dword, 4);
		return true;
	}
	if (rest.rfind("hex(", 0) == 0)
	{
		char *end = nullptr;
		const unsigned long type = std::strtoul(rest.c_str() + 4, &end, 10);
		if (*end != ')' || end[1] != ':')
			return false;
		value.type = (DWORD)type;
		const char *p = end + 2;
		while (*p)
		{
			char *after = nullptr;
			const unsigned long byte = std::strtoul(p, &after, 16);
			if (after == p || byte > 0xFF)
				return false;
			value.data.push_back((BYTE)byte);
			p = after;
			if (*p == ',')
				++p;
			else if (*p)
				return false;
		}
		return true;
	}
	return false;
}

/// Reads the file into root; a line it cannot read is skipped, so a damaged file loses only that line.
void load(CRegistry &r)
{
	// Destroys the whole old tree, and with it whatever CKey pointers a caller still holds; open
	// handles keep their paths and are unaffected.
	r.root = CKey();
	// The roots are made before reading, so they exist even when there is no file yet.
	for (const auto &root : Roots)
	{
		r.root.subkeys.push_back(std::make_unique<CKey>());
		r.root.subkeys.back()->name = root.name;
	}
	r.file = KVWIN::userConfigDirectory() + "/registry";
	r.loaded = true;
	std::ifstream in(r.file, std::ios::binary);
	std::string line;
	CKey *current = nullptr;
	while (std::getline(in, line))
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#')
			continue;
		if (line[0] == '[')
		{
			// The last bracket closes the section, so a key name may itself contain one.
			const std::size_t close = line.rfind(']');
			// Until a readable section follows, value lines are dropped rather than added to the
			// previous key.
			current = nullptr;
			if (close == std::string::npos)
				continue;
			const std::vector<std::string> path = splitPath(line.substr(1, close - 1).c_str());
			if (path.empty())
				continue;
			current = &r.root;
			for (const auto &name : path)
			{
				// Missing parents are made on the way, so a section does not depend on its
				// parent's having come first.
				CKey *next = current->subkey(name);
				if (!next)
				{
					current->subkeys.push_back(std::make_unique<CKey>());
					next = current->subkeys.back().get();
					next->name = name;
				}
				current = next;
			}
			continue;
		}
		CValue value;
		if (current && parseValue(line, value))
		{
			// When a name occurs twice in a section, the later line wins and takes the earlier
			// one's place.
			if (CValue *old = current->value(value.name))
				*old = std::move(value);
			else
				current->values.push_back(std::move(value));
		}
	}
}

// Reads the file on first use and sets r.file, which CChangeLock needs. After that the file is
// read again only by CChangeLock and reloadRegistry, so a reading call does not by itself notice
// another process's change.
CRegistry &loaded()
{
	CRegistry &r = registry();
	if (!r.loaded)
		load(r);
	return r;
}

/// Several processes share one registry file: a change is made under an exclusive lock on a file beside it, on the
/// registry as the file holds it then, so that no process writes over another's change.
class CChangeLock
{
public:
	explicit CChangeLock(CRegistry &r)
	{
		std::error_code error;
		std::filesystem::create_directories(std::filesystem::path(r.file).parent_path(), error);
		// The lock is on a separate file because save replaces the registry file: a lock on that
		// would stay with the old file while another process locked the new one.
		_Fd = ::open((r.file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
		if (_Fd >= 0)
			while (::flock(_Fd, LOCK_EX) != 0 && errno == EINTR)
			{
			}
		// Must come after the lock is held, or a change made by another process while this one
		// waited would be overwritten by save.
		load(r);
	}
	~CChangeLock()
	{
		if (_Fd >= 0)
			::close(_Fd); // releases the lock
	}
	CChangeLock(const CChangeLock &) = delete;
	CChangeLock &operator=(const CChangeLock &) = delete;

private:
	int _Fd = -1;
};

/// Writes the whole registry to a new file of this process and puts it in place of the old one.
LSTATUS save(CRegistry &r)
{
	std::error_code error;
	const std::filesystem::path file(r.file);
	std::filesystem::create_directories(file.parent_path(), error);
	// Lies in the same folder as the registry file, so the rename stays within one file system and
	// swaps the files in a single step.
	const std::string temporary = r.file + ".new." + std::to_string(getpid());
	{
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
		out << "# The registry of this user, kept by the Windows layer. One key per [section].\n";
		writeKey(out, r.root, "");
		// Pushes buffered text out before the state is tested, so that a full disk shows up here
		// and the old file is left in place.
		out.flush();
		if (!out)
			return ERROR_WRITE_FAULT;
	}
	std::filesystem::rename(temporary, file, error);
	return error ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
}

/// The open key behind a handle, roots included; null for a handle that is not open.
bool resolve(CRegistry &r, HKEY key, COpenKey &out)
{
	// Roots come first: their handles are fixed numbers, not addresses of a COpenKey.
	for (const auto &root : Roots)
		if (key == root.handle)
		{
			out.path = {root.name};
			out.access = KEY_ALL_ACCESS;
			return true;
		}
	auto *open = reinterpret_cast<COpenKey *>(key);
	// Looked up before it is dereferenced, as the handle may be closed or made up.
	if (!r.open.count(open))
		return false;
	out = *open;
	return true;
}

HKEY openHandle(CRegistry &r, std::vector<std::string> path, REGSAM access)
{
	// Belongs to the handle's holder until RegCloseKey deletes it.
	auto *open = new COpenKey{std::move(path), access};
	r.open.insert(open);
	return reinterpret_cast<HKEY>(open);
}

} // namespace

namespace KVWIN
{

std::string userConfigDirectory()
{
	const char *xdg = std::getenv("XDG_CONFIG_HOME");
	if (xdg && *xdg)
		return std::string(xdg) + "/kiv";
	const char *home = std::getenv("HOME");
	// An unset or empty HOME falls back to the password database, then to the current folder.
	if (!home || !*home)
	{
		const passwd *pw = getpwuid(getuid());
		home = pw && pw->pw_dir ? pw->pw_dir : ".";
	}
	return std::string(home) + "/.config/kiv";
}

void reloadRegistry()
{
	CRegistry &r = registry();
	std::lock_guard lock(r.mutex);
	load(r);
}

} // namespace KVWIN

LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void *, PHKEY result,
                       LPDWORD disposition)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	// Declared after the mutex guard, so it is released first; threads of this process queue on
	// the mutex and other processes on the file.
	const CChangeLock change(r);
	COpenKey base;
	if (!result || !resolve(r, key, base))
		return ERROR_INVALID_HANDLE;
	CKey *k = find(r.root, base.path);
	if (!k && base.path.size() == 1)
	{
		r.root.subkeys.push_back(std::make_unique<CKey>());
		k = r.root.subkeys.back().get();
		k->name = base.path[0];
	}
	if (!k)
		return ERROR_KEY_DELETED;
	// Grows alongside the walk through the tree, so the new handle carries the full path from the
	// root.
	std::vector<std::string> path = base.path;
	bool created = false;
	for (const auto &name : splitPath(subKey))
	{
		CKey *next = k->subkey(name);
		if (!next)
		{
			k->subkeys.push_back(std::make_unique<CKey>());
			next = k->subkeys.back().get();
			next->name = name;
			created = true;
		}
		k = next;
		path.push_back(name);
	}
	if (disposition)
		*disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
	// Merely opening existing keys leaves the file alone. After a failed save no handle is made
	// and result is not set.
	if (created)
	{
		const LSTATUS saved = save(r);
		if (saved != ERROR_SUCCESS)
			return saved;
	}
	*result = openHandle(r, std::move(path), access);
	return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	COpenKey base;
	if (!result || !resolve(r, key, base))
		return ERROR_INVALID_HANDLE;
	// With a null or empty subKey this gives a second handle to the same key, with an access mask
	// of its own.
	std::vector<std::string> path = base.path;
	for (const auto &name : splitPath(subKey))
		path.push_back(name);
	if (!find(r.root, path) && path.size() > 1)
		return ERROR_FILE_NOT_FOUND;
	*result = openHandle(r, std::move(path), access);
	return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
	// Closing needs nothing from the file, so it does not cause a load.
	CRegistry &r = registry();
	std::lock_guard lock(r.mutex);
	// Roots are not in the open set; closing one succeeds and changes nothing.
	for (const auto &root : Roots)
		if (key == root.handle)
			return ERROR_SUCCESS;
	auto *open = reinterpret_cast<COpenKey *>(key);
	if (!r.open.erase(open))
		return ERROR_INVALID_HANDLE;
	delete open;
	return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE *data, DWORD size)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	const CChangeLock change(r);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	if (!(open.access & KEY_SET_VALUE))
		return ERROR_ACCESS_DENIED;
	// Null data is accepted for an empty value only.
	if (size && !data)
		return ERROR_INVALID_PARAMETER;
	CKey *k = find(r.root, open.path);
	if (!k)
		return ERROR_KEY_DELETED;
	CValue value;
	value.name = name ? name : "";
	value.type = type;
	value.data.assign(data, data + size);
	// An existing value keeps its place and the case of its name: setting WIDTH over Width leaves
	// Width.
	if (CValue *old = k->value(value.name))
	{
		old->type = type;
		old->data = std::move(value.data);
	}
	else
		k->values.push_back(std::move(value));
	return save(r);
}

LSTATUS RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	if (!(open.access & KEY_QUERY_VALUE))
		return ERROR_ACCESS_DENIED;
	if (data && !size)
		return ERROR_INVALID_PARAMETER;
	CKey *k = find(r.root, open.path);
	if (!k)
		return ERROR_KEY_DELETED;
	const CValue *v = k->value(name ? name : "");
	if (!v)
		return ERROR_FILE_NOT_FOUND;
	// Given before the length is checked, so the caller learns the type even with ERROR_MORE_DATA.
	if (type)
		*type = v->type;
	const DWORD length = (DWORD)v->data.size();
	if (!data)
	{
		if (size)
			*size = length;
		return ERROR_SUCCESS;
	}
	// For a 4-byte value and a 2-byte buffer, *size becomes 4 and data is not touched.
	if (*size < length)
	{
		*size = length;
		return ERROR_MORE_DATA;
	}
	std::memcpy(data, v->data.data(), length);
	*size = length;
	return ERROR_SUCCESS;
}

LSTATUS RegDeleteValue(HKEY key, LPCSTR name)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	const CChangeLock change(r);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	if (!(open.access & KEY_SET_VALUE))
		return ERROR_ACCESS_DENIED;
	CKey *k = find(r.root, open.path);
	if (!k)
		return ERROR_KEY_DELETED;
	const std::string wanted = name ? name : "";
	const auto before = k->values.size();
	std::erase_if(k->values, [&](const CValue &v) { return strcasecmp(v.name.c_str(), wanted.c_str()) == 0; });
	// Nothing was removed, so the name was unknown and the file need not be written.
	if (k->values.size() == before)
		return ERROR_FILE_NOT_FOUND;
	return save(r);
}

LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	const CChangeLock change(r);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	std::vector<std::string> path = open.path;
	for (const auto &name : splitPath(subKey))
		path.push_back(name);
	// A single name is a root, which cannot be deleted.
	if (path.size() < 2)
		return ERROR_ACCESS_DENIED;
	CKey *k = find(r.root, path);
	if (!k)
		return ERROR_FILE_NOT_FOUND;
	if (!k->subkeys.empty())
		return ERROR_ACCESS_DENIED;
	CKey *parent = find(r.root, std::vector<std::string>(path.begin(), path.end() - 1));
	// Destroys the key, so k must not be used afterwards. Handles still open on it find no key at
	// their path, and reads or writes of values through them answer ERROR_KEY_DELETED.
	std::erase_if(parent->subkeys, [k](const std::unique_ptr<CKey> &s) { return s.get() == k; });
	return save(r);
}

namespace
{

LSTATUS copyName(const std::string &text, LPSTR name, LPDWORD nameSize)
{
	if (!name || !nameSize)
		return ERROR_INVALID_PARAMETER;
	// On entry the size counts the terminating zero, on return it does not: "Width" needs 6 and
	// answers 5. When the name does not fit, *nameSize stays as it was.
	if (*nameSize <= text.size())
		return ERROR_MORE_DATA;
	std::memcpy(name, text.c_str(), text.size() + 1);
	*nameSize = (DWORD)text.size();
	return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                     LPDWORD size)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	CKey *k = find(r.root, open.path);
	if (!k)
		return open.path.size() == 1 ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
	// Callers count up from 0 until this answer. Indexes are positions in the vector, so deleting
	// a value moves the later ones down by one.
	if (index >= k->values.size())
		return ERROR_NO_MORE_ITEMS;
	const CValue &v = k->values[index];
	if (const LSTATUS s = copyName(v.name, name, nameSize); s != ERROR_SUCCESS)
		return s;
	if (type)
		*type = v.type;
	if (size)
	{
		// The name and type have already been handed out here, although the data does not fit.
		if (data && *size < v.data.size())
		{
			*size = (DWORD)v.data.size();
			return ERROR_MORE_DATA;
		}
		if (data)
			std::memcpy(data, v.data.data(), v.data.size());
		*size = (DWORD)v.data.size();
	}
	return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD, void *)
{
	CRegistry &r = loaded();
	std::lock_guard lock(r.mutex);
	COpenKey open;
	if (!resolve(r, key, open))
		return ERROR_INVALID_HANDLE;
	CKey *k = find(r.root, open.path);
	if (!k)
		return open.path.size() == 1 ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
	// Counts direct subkeys only; going deeper takes a handle to the subkey.
	if (index >= k->subkeys.size())
		return ERROR_NO_MORE_ITEMS;
	return copyName(k->subkeys[index]->name, name, nameSize);
}
