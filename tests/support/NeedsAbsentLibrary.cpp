// A program the dynamic loader cannot start: it needs a library that is nowhere on its search
// path, so the process ends after its exec, before its first instruction.
int absentLibraryAnswer();

int main() { return absentLibraryAnswer(); }
