/*
 * Keeps the list of known classes and finds them by id or name, walking it in order so that the
 * first match wins. The same class id or name can occur under several superclasses, so a search
 * without a superclass depends on the order of registration. Making an object looks up its
 * descriptor and lets that create it.
 */
#include "platform/max/class_desc.h"

#include <algorithm>
#include <cctype>

namespace
{
/// Class names compare without regard to case, and a space matches an underscore, as scripts spell them.
bool sameName(const char *a, const char *b)
{
	if (!a || !b)
		return false;
	// The cast to unsigned char is needed because `tolower` is undefined for negative values other
	// than EOF.
	const auto fold = [](char c) { return c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c))); };
	for (; *a && *b; ++a, ++b)
		if (fold(*a) != fold(*b))
			return false;
	// Equal only if both ended together: "prs" against "prs2" stops at 0 and '2'.
	return *a == *b;
}

bool named(ClassDesc *desc, const char *name)
{
	return sameName(desc->ClassName(), name) || sameName(desc->InternalName(), name);
}
} // namespace

ParamBlockDesc2 *ClassDesc2::GetParamBlockDesc(int i)
{
	return i >= 0 && i < NumParamBlockDescs() ? _ParamBlockDescs[size_t(i)] : nullptr;
}

ClassDirectory &ClassDirectory::instance()
{
	// Built on the first call, so static initialisers in other files can register whatever order
	// the files start in.
	static ClassDirectory directory;
	return directory;
}

void ClassDirectory::AddClass(ClassDesc *desc)
{
	if (!desc)
		return;
	for (ClassDesc *&known : _Classes)
	{
		if (known == desc || (known->SuperClassID() == desc->SuperClassID() && known->ClassID() == desc->ClassID()))
		{
			// Replaced in place, so the index of the class stays the same.
			known = desc;
			return;
		}
	}
	_Classes.push_back(desc);
}

void ClassDirectory::RemoveClass(ClassDesc *desc)
{
	_Classes.erase(std::remove(_Classes.begin(), _Classes.end(), desc), _Classes.end());
}

ClassDesc *ClassDirectory::FindClass(SClass_ID superClass, Class_ID id) const
{
	for (ClassDesc *desc : _Classes)
		if (desc->SuperClassID() == superClass && desc->ClassID() == id)
			return desc;
	return nullptr;
}

ClassDesc *ClassDirectory::FindClass(Class_ID id) const
{
	for (ClassDesc *desc : _Classes)
		if (desc->ClassID() == id)
			return desc;
	return nullptr;
}

ClassDesc *ClassDirectory::FindClassByName(const char *name) const
{
	for (ClassDesc *desc : _Classes)
		if (named(desc, name))
			return desc;
	return nullptr;
}

ClassDesc *ClassDirectory::FindClassByName(SClass_ID superClass, const char *name) const
{
	for (ClassDesc *desc : _Classes)
		if (desc->SuperClassID() == superClass && named(desc, name))
			return desc;
	return nullptr;
}

void *ClassDirectory::CreateInstance(SClass_ID superClass, Class_ID id) const
{
	ClassDesc *desc = FindClass(superClass, id);
	return desc ? desc->Create(FALSE) : nullptr;
}
