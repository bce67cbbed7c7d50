// A library that needs_absent_library is linked against and that no install holds.
int absentLibraryAnswer() { return 0; }
