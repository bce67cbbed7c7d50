// An audit library of the dynamic loader (LD_AUDIT, rtld-audit(7)): it sends its process SIGTERM
// as the loader maps Qt's core library, so the signal comes while the window program's libraries
// load, before any instruction of that program has run. Programs that load no Qt are left alone.
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

extern "C" unsigned int la_version(unsigned int) { return LAV_CURRENT; }

extern "C" unsigned int la_objopen(link_map* object, Lmid_t, uintptr_t*) {
  if (std::strstr(object->l_name, "libQt6Core")) kill(getpid(), SIGTERM);
  return 0;
}
