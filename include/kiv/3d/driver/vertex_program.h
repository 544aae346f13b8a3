/// The text of a vertex program, shared by reference count between the meshes that draw with it. The rendering
/// driver compiles the text the first time the program is activated and hangs the result on it; the program
/// deletes that record when it dies.
#pragma once

#include "kiv/3d/driver/driver_record.h"
#include "kiv/misc/smart_ptr.h"

#include <string>

namespace KV3D
{
using namespace KVMISC;

class CVertexProgram : public CRefCount
{
public:
	explicit CVertexProgram(const char *program) : _Program(program) {}
	CVertexProgram(const CVertexProgram &) = delete;
	CVertexProgram &operator=(const CVertexProgram &) = delete;
	virtual ~CVertexProgram() { _DriverInfo.deletePointee(); }

	[[nodiscard]] const std::string &getProgram() const { return _Program; }

	[[nodiscard]] IDriverRecord *getDriverInfo() const { return _DriverInfo.get(); }
	void setDriverInfo(IDriverRecord *record) { _DriverInfo = record; }

private:
	std::string _Program;
	CWeakRefPtr<IDriverRecord> _DriverInfo;
};

} // namespace KV3D
