// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The user's language for what kestrin-check says to a person: verdict texts
// and errors come from the gettext catalogs installed beside the program
// (Japanese with LANG=ja_*), English otherwise. Tokens and JSON never change
// with the language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kcheck {

enum class Language {
    User,     // as the environment asks, once UseUserLanguage has run; English before
    English,  // what JSON and scripts read
};

// Takes the language of messages from the environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) and finds the catalogs relative to the program at
// programPath. Messages stay UTF-8 whatever the locale's character set, as
// paths and verdict texts are.
void UseUserLanguage(const char* programPath);

// msgid in the language, or msgid itself where no catalog has it. msgid is
// a literal: each thread remembers the answer by its address.
const char* Tr(const char* msgid, Language language = Language::User);

// The form of msgid (one) or plural (more) for count, in the language.
const char* TrPlural(const char* msgid, const char* plural, unsigned long count, Language language = Language::User);

// The system's reason for an error number, in the language.
std::string Reason(int error, Language language = Language::User);

// The system's description of a signal, in the language.
std::string SignalName(int signal, Language language = Language::User);

// pattern with each "%s" replaced by the next of values, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace kcheck
