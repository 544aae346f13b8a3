// Vertex programs: translated and compiled on first activation, constants in the environment parameters.
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/misc/debug.h"
#include "platform/driver/driver_gl.h"
#include "platform/driver/gl_records.h"
#include "platform/driver/vertex_program_translation.h"

#include "platform/driver/gl_api.h"

namespace KVDRIVER
{

CGLProgramRecord::~CGLProgramRecord()
{
	// Once the context is gone its program objects went with it, and a zero name means that none
	// was generated.
	if (State->Alive && Name)
		glDeleteProgramsARB(1, &Name);
}

namespace
{

// A record comes back even when translation or compilation fails. Kept on the program without
// Valid set, it lets activeVertexProgram refuse at once instead of compiling and warning again on
// each activation.
CGLProgramRecord *compile(const CVertexProgram &program, std::shared_ptr<CGLContextState> state)
{
	auto *record = new CGLProgramRecord(std::move(state));
	std::string error;
	const std::string text = translateVertexProgram(program.getProgram(), error);
	if (text.empty())
	{
		kvwarning("OpenGL driver: vertex program refused: %s", error.c_str());
		return record;
	}
	glGenProgramsARB(1, &record->Name);
	glBindProgramARB(GL_VERTEX_PROGRAM_ARB, record->Name);
	// Errors left by earlier calls are drained first; otherwise the check after loading would
	// blame this program for them.
	while (glGetError() != GL_NO_ERROR)
	{
	}
	glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
	GLint errorAt = -1;
	glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
	if (glGetError() != GL_NO_ERROR || errorAt != -1)
	{
		const char *reason = reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
		kvwarning("OpenGL driver: vertex program does not compile at %d: %s", errorAt, reason ? reason : "");
		return record;
	}
	record->Valid = true;
	return record;
}

} // namespace

bool CDriverGL::activeVertexProgram(CVertexProgram *program)
{
	if (!program)
	{
		_Program = nullptr;
		if (contextReady() && _HasVertexPrograms)
			glDisable(GL_VERTEX_PROGRAM_ARB);
		return true;
	}
	if (!contextReady() || !_HasVertexPrograms)
		return false;
	auto *record = dynamic_cast<CGLProgramRecord *>(program->getDriverInfo());
	// The cast gives null when there is no record yet, and a record made for another context holds
	// a name that means nothing here. Both cases compile afresh.
	if (!record || record->State != _State)
	{
		delete program->getDriverInfo();
		record = compile(*program, _State);
		program->setDriverInfo(record);
	}
	if (!record->Valid)
		return false;
	glBindProgramARB(GL_VERTEX_PROGRAM_ARB, record->Name);
	glEnable(GL_VERTEX_PROGRAM_ARB);
	_Program = program;
	return true;
}

void CDriverGL::setConstant(uint index, float x, float y, float z, float w)
{
	// Environment parameters are shared by all vertex programs, so constants survive a change of
	// program. Indices from ConstantCount upwards are dropped silently.
	if (contextReady() && _HasVertexPrograms && index < ConstantCount)
		glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, index, x, y, z, w);
}

void CDriverGL::setConstant(uint index, const CVector &value)
{
	setConstant(index, value.x, value.y, value.z, 0.f);
}

void CDriverGL::setConstant(uint index, uint count, const float *values)
{
	for (uint i = 0; i < count; ++i)
		setConstant(index + i, values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
}

void CDriverGL::setConstantMatrix(uint index, uint matrix, uint transform)
{
	// Read from right to left: model to world, world to view, then the change to OpenGL's eye
	// axes. Matrix code 2 puts the projection in front.
	CMatrix m = eyeFromEngine() * _ViewMatrix * _ModelMatrix;
	if (matrix == 2)
	{
		CMatrix projection;
		projection.setCoefficients(_Projection);
		m = projection * m;
	}
	// Transform codes other than the identity (inverse, transpose) are not asked for by the engine.
	(void)transform;
	const float *c = m.getCoefficients();
	// Coefficients are stored by columns, so row 0 gathers elements 0, 4, 8 and 12. With one row
	// per constant, a program can transform a vertex by four dot products.
	for (uint row = 0; row < 4; ++row)
		setConstant(index + row, c[row], c[4 + row], c[8 + row], c[12 + row]);
}

} // namespace KVDRIVER
