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
	EXPECT_STREQ(EUnregisteredClass().what(), "Class not registered");
}

TEST(ClassRegistry, ASecondRegistrationAssertsThrowsAndKeepsTheFirst)
{
	CClassRegistry::registerClass(
	    "CRegistryTwice", [] { return static_cast<IClassable *>(new CRegistryFirst); }, "first");
	const uint32 assertions = failedAssertionCount();
	try
	{
		CClassRegistry::registerClass(
		    "CRegistryTwice", [] { return static_cast<IClassable *>(new CRegistrySecond); }, "second");
		ADD_FAILURE() << "a name was registered twice";
	}
	catch (const ERegisteredClass &e)
	{
		EXPECT_STREQ(e.what(), "Class already registered");
	}
	EXPECT_EQ(failedAssertionCount(), assertions + 1);
	resetFailedAssertionCount();

	std::unique_ptr<IClassable> object(CClassRegistry::createObject("CRegistryTwice"));
	ASSERT_NE(object, nullptr);
	EXPECT_NE(dynamic_cast<CRegistryFirst *>(object.get()), nullptr);
	// Names compare with case.
	EXPECT_EQ(CClassRegistry::createObject("cregistrytwice"), nullptr);
}
