#ifndef VANTREL_WEB_PAGETEMPLATE_H
#define VANTREL_WEB_PAGETEMPLATE_H

#include <string>

// The page frame's text, read from its file once per process and again only
// when the file changes (another inode, size or modification time): a page
// reader serves thousands of pages, and reading the file for each cost more
// than the copy. out is empty, and the answer false, where the file cannot
// be read.
bool ReadPageTemplate(std::string& out, const std::string& path);

#endif
