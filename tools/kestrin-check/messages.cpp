// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <libintl.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace kcheck {

namespace {

constexpr const char* DOMAIN = "kestrin-check";

bool g_bUserLanguage = false;

locale_t EnglishLocale()
{
    static const locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
    return english;
}

// The user's messages in UTF-8, made when the first reason is given: loading
// every category of C.UTF-8 would cost each run, also one that gives none.
locale_t UserReasonLocale()
{
    static const locale_t user = [] {
        const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (utf8 == nullptr)
            return locale_t{};
        const locale_t made = newlocale(LC_MESSAGES_MASK, "", utf8);
        if (made == nullptr)
            freelocale(utf8);
        return made;
    }();
    return user;
}

// The locale whose messages the system's reasons are given in: English
// before UseUserLanguage, then the user's messages.
locale_t ReasonLocale(Language language)
{
    const locale_t user = language == Language::User && g_bUserLanguage ? UserReasonLocale() : nullptr;
    return user != nullptr ? user : EnglishLocale();
}

}  // namespace

void UseUserLanguage(const char* programPath)
{
    // Only the messages follow the user; numbers, sorting and bytes stay the program's own.
    if (std::setlocale(LC_MESSAGES, "") == nullptr)
        return;
    std::string folder;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        folder.assign(self, std::size_t(length));
    else if (programPath != nullptr)
        folder = programPath;
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
    folder += KESTRIN_LOCALE_FROM_PROGRAM;
    if (bindtextdomain(DOMAIN, folder.c_str()) == nullptr || bind_textdomain_codeset(DOMAIN, "UTF-8") == nullptr)
        return;
    g_bUserLanguage = true;
}

const char* Tr(const char* msgid, Language language)
{
    if (language != Language::User || !g_bUserLanguage)
        return msgid;
    // Each line asks for its texts again; the catalog's lookup takes a lock
    // every thread shares, and the answer never changes in a run.
    thread_local std::unordered_map<const char*, const char*> known;
    const auto [at, first] = known.try_emplace(msgid, nullptr);
    if (first)
        at->second = dgettext(DOMAIN, msgid);
    return at->second;
}

const char* TrPlural(const char* msgid, const char* plural, unsigned long count, Language language)
{
    if (language == Language::User && g_bUserLanguage)
        return dngettext(DOMAIN, msgid, plural, count);
    return count == 1 ? msgid : plural;
}

std::string Reason(int error, Language language)
{
    const locale_t locale = ReasonLocale(language);
    return locale != nullptr ? strerror_l(error, locale) : "error " + std::to_string(error);
}

std::string SignalName(int signal, Language language)
{
    const locale_t locale = ReasonLocale(language);
    const locale_t previous = locale != nullptr ? uselocale(locale) : nullptr;
    std::string name = strsignal(signal);
    if (previous != nullptr)
        uselocale(previous);
    return name;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string text;
    const std::string_view* value = values.begin();
    for (std::size_t at = 0;;) {
        const std::size_t mark = pattern.find("%s", at);
        if (mark == std::string_view::npos || value == values.end()) {
            text.append(pattern.substr(at));
            return text;
        }
        text.append(pattern.substr(at, mark - at)).append(*value++);
        at = mark + 2;
    }
}

}  // namespace kcheck
