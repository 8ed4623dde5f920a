// frontend/mapper_file.h -- the mapper file: one line per event, its binds as
// quoted strings ("key 27 mod1 hold"); reading, writing and the factory binds.
#pragma once

#include <cstdint>
#include <string>

// The file that reading and the editor's Save use.
void MAPPER_SetBindFilePath(const std::string& path);
const std::string& MAPPER_BindFilePath();

// Reads the mapper file; false when it cannot be opened.
bool MAPPER_ReadBindFile();
// Writes every event's binds; false (with a log line) when the file cannot be written.
bool MAPPER_WriteBindFile();
// One line of the file: an event name and its bind strings.
void MAPPER_ParseBindLine(std::string line);
// The default binds, used when there is no mapper file.
void MAPPER_AddFactoryBindings();
// Opens the editor from the machine's event queue (after Ctrl+F1 is let go).
void MAPPER_OpenEditorEvent(uintptr_t value);
