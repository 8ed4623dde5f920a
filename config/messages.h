// config/messages.h -- the message table: every user-visible text under an
// upper-case key, replaceable by a language file.
#pragma once

#include <string>

class Section_prop;

// Appends the message unless the key exists (the first definition wins).
void MESSAGES_Define(const std::string& key, const std::string& text);
// Removes the key, if present, and appends the new text at the end.
void MESSAGES_Redefine(const std::string& key, const std::string& text);
// The text of exactly that key, or "Message not Found!\n". Valid until the key
// is redefined.
const char* MESSAGES_Lookup(const std::string& key);
// Redefines every message of a language file; fatal error when it cannot be
// opened. A file the bounded reader refuses (no regular file, larger than
// HOST_TEXT_FILE_LIMIT) is logged and changes nothing.
void MESSAGES_LoadFile(const std::string& path);
// Writes the table as a language file; false when the file cannot be created
// (a name that is no regular file is not written to).
bool MESSAGES_SaveFile(const std::string& path);
// Loads the language file of "-lang" or of the section's "language" property.
void MESSAGES_Startup(Section_prop* section);
