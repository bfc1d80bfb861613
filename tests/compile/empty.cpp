// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Stands for a new source file of a folder: the test adds the header to
// include with -include, with the folder's include paths.
