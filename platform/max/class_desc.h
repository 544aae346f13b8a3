/// Class descriptors: what the host knows of a plug-in class before making one. Plug-in modules hand theirs out
/// through `LibClassDesc`; the host's own classes register themselves at start-up. The class directory holds them
/// all and makes objects by class id or by class name.
#pragma once

#include "platform/max/class_id.h"
#include "platform/max/max_types.h"

#include <string>
#include <vector>

class Interface;
class IObjParam;
class Animatable;
class ReferenceMaker;
class ParamBlockDesc2;
class IParamBlock2;
class IMtlParams;
class IAutoMParamDlg;
class ReferenceTarget;

class ClassDesc
{
public:
	virtual ~ClassDesc() = default;

	virtual int IsPublic() = 0;
	/// A new object; loading is set when the object is made to be read from a file.
	virtual void *Create(BOOL loading = FALSE) = 0;
	virtual const TCHAR *ClassName() = 0;
	virtual SClass_ID SuperClassID() = 0;
	virtual Class_ID ClassID() = 0;
	virtual const TCHAR *Category() = 0;
	virtual BOOL OkToCreate(Interface *) { return TRUE; }
	/// The name scripts know the class by; the class name when empty.
	virtual const TCHAR *InternalName() { return nullptr; }
	virtual HINSTANCE HInstance() { return nullptr; }
	virtual int NumParamBlockDescs() { return 0; }
	virtual ParamBlockDesc2 *GetParamBlockDesc(int) { return nullptr; }
	virtual void BeginEditParams(IObjParam *, ReferenceMaker *, ULONG, Animatable *) {}
	virtual void EndEditParams(IObjParam *, ReferenceMaker *, ULONG, Animatable *) {}
};

/// A descriptor that carries parameter block descriptions; objects get their blocks from it.
class ClassDesc2 : public ClassDesc
{
public:
	int NumParamBlockDescs() override { return int(_ParamBlockDescs.size()); }
	ParamBlockDesc2 *GetParamBlockDesc(int i) override;
	/// The description with the block id, or null.
	ParamBlockDesc2 *GetParamBlockDescByID(short id);
	/// Called by a parameter block description when it is built for this class.
	void AddParamBlockDesc(ParamBlockDesc2 *desc) { _ParamBlockDescs.push_back(desc); }
	/// Gives owner one parameter block for every description marked automatic (implemented with the
	/// parameter blocks).
	void MakeAutoParamBlocks(ReferenceMaker *owner);
	/// The pages of obj's blocks whose descriptions ask for an automatic user interface, added to the editor's;
	/// null when there is none (implemented with the pages, param_dlg.h).
	IAutoMParamDlg *CreateParamDlgs(HWND hwMtlEdit, IMtlParams *imp, ReferenceTarget *obj);

private:
	std::vector<ParamBlockDesc2 *> _ParamBlockDescs;
};

/// Every class the host can make. Descriptors are not owned: they are static objects of their modules, which
/// stay loaded until the process ends.
class ClassDirectory
{
public:
	static ClassDirectory &instance();

	/// Adds a class; a second descriptor of the same superclass and id replaces the first.
	void AddClass(ClassDesc *desc);
	void RemoveClass(ClassDesc *desc);
	ClassDesc *FindClass(SClass_ID superClass, Class_ID id) const;
	/// The first class whose id matches, whatever its superclass.
	ClassDesc *FindClass(Class_ID id) const;
	/// By class name or internal name, without regard to case; spaces and underscores match each other.
	ClassDesc *FindClassByName(const char *name) const;
	/// By name within one superclass.
	ClassDesc *FindClassByName(SClass_ID superClass, const char *name) const;
	int Count() const { return int(_Classes.size()); }
	ClassDesc *operator[](int i) const { return _Classes[size_t(i)]; }
	/// A new object of the class, or null when no such class is known.
	void *CreateInstance(SClass_ID superClass, Class_ID id) const;

private:
	std::vector<ClassDesc *> _Classes;
};

/// Registers a host class from a static initialiser of its file.
struct RegisterHostClass
{
	explicit RegisterHostClass(ClassDesc *desc) { ClassDirectory::instance().AddClass(desc); }
};
