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

namespace kcheck {

namespace {

constexpr const char* DOMAIN = "kestrin-check";

bool g_bUserLanguage = false;

// The locale whose messages the system's reasons are given in: English
// before UseUserLanguage, then the user's messages in UTF-8.
locale_t g_reasonLocale = nullptr;

locale_t EnglishLocale()
{
    static const locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
    return english;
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
    // The system's reasons in the user's language, in UTF-8.
    if (const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr)) {
        g_reasonLocale = newlocale(LC_MESSAGES_MASK, "", utf8);
        if (g_reasonLocale == nullptr)
            freelocale(utf8);
    }
    g_bUserLanguage = true;
}

const char* Tr(const char* msgid, Language language)
{
    return language == Language::User && g_bUserLanguage ? dgettext(DOMAIN, msgid) : msgid;
}

const char* TrPlural(const char* msgid, const char* plural, unsigned long count, Language language)
{
    if (language == Language::User && g_bUserLanguage)
        return dngettext(DOMAIN, msgid, plural, count);
    return count == 1 ? msgid : plural;
}

std::string Reason(int error, Language language)
{
    const locale_t locale = language == Language::User && g_reasonLocale != nullptr ? g_reasonLocale : EnglishLocale();
    return locale != nullptr ? strerror_l(error, locale) : "error " + std::to_string(error);
}

std::string SignalName(int signal, Language language)
{
    const locale_t locale = language == Language::User && g_reasonLocale != nullptr ? g_reasonLocale : EnglishLocale();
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
