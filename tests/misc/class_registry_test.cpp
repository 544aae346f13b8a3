#include "kiv/misc/class_registry.h"
#include "kiv/misc/debug.h"

#include <gtest/gtest.h>
#include <memory>

using namespace KVMISC;

namespace
{

class CRegistryFirst : public IClassable
{
public:
	std::string getClassName() override { return "CRegistryTwice"; }
};

class CRegistrySecond : public IClassable
{
public:
	std::string getClassName() override { return "CRegistrySecond"; }
};

} // namespace

TEST(ClassRegistry, AnUnknownNameGivesNull)
{
	EXPECT_EQ(CClassRegistry::createObject("CNeverRegistered"), nullptr);
}

TEST(ClassRegistry, ASecondRegistrationAssertsThrowsAndKeepsTheFirst)
{
	CClassRegistry::registerClass(
	    "CRegistryTwice", [] { return static_cast<IClassable *>(new CRegistryFirst); }, "first");
	const uint32 assertions = failedAssertionCount();
	EXPECT_THROW(CClassRegistry::registerClass(
	                 "CRegistryTwice", [] { return static_cast<IClassable *>(new CRegistrySecond); }, "second"),
	             ERegisteredClass);
	EXPECT_EQ(failedAssertionCount(), assertions + 1);
	resetFailedAssertionCount();

	std::unique_ptr<IClassable> object(CClassRegistry::createObject("CRegistryTwice"));
	ASSERT_NE(object, nullptr);
	EXPECT_NE(dynamic_cast<CRegistryFirst *>(object.get()), nullptr);
	// Names compare with case.
	EXPECT_EQ(CClassRegistry::createObject("cregistrytwice"), nullptr);
}
