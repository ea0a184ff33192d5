// The signed-in page of the web front end zuFiles.

#ifndef ZUFILES_PAGE_H
#define ZUFILES_PAGE_H

#include <string>

// Prints the page a signed-in owner sees to standard output, as one line:
// header with the account name and the sign-out form, picture and
// description, download link, footer, then the language scripts and the page
// script.
void PrintSignOutPage(const std::string& accountName);

#endif
