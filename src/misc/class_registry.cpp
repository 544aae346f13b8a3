#include "kiv/misc/class_registry.h"

#include "kiv/misc/debug.h"

#include <set>

namespace KVMISC
{

namespace
{

struct CClassEntry
{
	std::string ClassName;
	std::string TypeName;
	CClassRegistry::TCreator Creator = nullptr;

	bool operator<(const CClassEntry &other) const { return ClassName < other.ClassName; }
};

// Built on first use, so that registration from another library's static initialisers finds it whatever the order
// of start-up; kept until the process ends.
std::set<CClassEntry> *Registry = nullptr;

} // namespace

void CClassRegistry::ensureRegistry()
{
	if (!Registry)
		Registry = new std::set<CClassEntry>();
}

void CClassRegistry::registerClass(const std::string &className, TCreator creator, const std::string &typeName)
{
	ensureRegistry();
	if (!Registry->insert(CClassEntry{className, typeName, creator}).second)
	{
		kvstop;
		throw ERegisteredClass();
	}
}

IClassable *CClassRegistry::createObject(const std::string &className)
{
	ensureRegistry();
	const auto found = Registry->find(CClassEntry{className, {}, nullptr});
	if (found == Registry->end() || !found->Creator)
		return nullptr;
	return found->Creator();
}

} // namespace KVMISC
