#pragma once
// Reading scenes of other formats into the open scene. The importer is installed by the module that carries it;
// without one, every import fails with a message that says so.

/// Reads the file's scene into the open scene; throws MaxFileError with the reason when it cannot.
using SceneImporter = void (*)(const char *path);

/// Installs the importer (null removes it).
void SetSceneImporter(SceneImporter importer);

/// Imports through the installed importer; throws MaxFileError when the file cannot be imported.
void importFile(const char *path);
