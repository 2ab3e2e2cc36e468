// The workbench's page: HTML, CSS and JavaScript in one document (UTF-8).
#pragma once

extern const char* const kPageHtml;
