// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The one way this program takes a path apart: the name is what follows the
// last slash, the folder what comes before it. Paths are the file system's
// bytes; nothing is resolved or normalised.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the name in path begins: after its last slash, or at 0.
std::size_t NameAt(std::string_view path);
std::string NameOfPath(std::string_view path);
// The folder of path: "." for a bare name, "/" for a name at the root.
std::string FolderOfPath(std::string_view path);
// The part before the name without its slash: empty for a bare name.
std::string_view FolderPartOf(std::string_view path);
// name below folder; name alone for an empty folder.
std::string JoinPath(std::string_view folder, std::string_view name);
