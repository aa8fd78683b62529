// The session page's style sheet and script, kept apart from the code that writes the page.
#pragma once

namespace sim {

extern const char* const kPageStyle;
// Reads the data element "page-data", fills the task list and its filters, draws a task's detail
// when it is chosen (or named in the address as #task=ID), and sorts the tables marked sortable.
// It marks the body data-ready="1" when done and counts script errors in data-errors.
extern const char* const kPageScript;

}  // namespace sim
