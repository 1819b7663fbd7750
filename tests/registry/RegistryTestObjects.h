// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the registry's attach tests need from the system: a name of their own for a table, whether an object of that
// name exists, its removal where a name can outlive its users, and whether a table is still mapped. Defined in each
// system's own test file.

#include <string>

namespace zemdo::velkor::testing
{

/** A name of this test's own, so tests never meet the process's real table or each other. */
std::string testObjectName (const char* tag);

bool objectExists (const std::string& name);

/** Removes an object of that name left by an earlier run, where the system keeps names without users. */
void removeObject (const std::string& name);

/** Whether this process still has the named object mapped at that address. */
bool mappedAt (const void* address, const std::string& name);

} // namespace zemdo::velkor::testing
