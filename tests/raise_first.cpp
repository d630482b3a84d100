// Preloaded into the program under test: the call that RAISE_FIRST_IN names
// (linkat or rename) raises SIGINT in the program itself before doing its
// work, so that a test sees what an interrupt at that very step leaves.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

namespace {

void raise_if_named(const char* call)
{
    const char* named = getenv("RAISE_FIRST_IN");
    if (named != nullptr && strcmp(named, call) == 0)
        raise(SIGINT);
}

} // namespace

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    raise_if_named("linkat");
    using call = int (*)(int, const char*, int, const char*, int);
    return reinterpret_cast<call>(dlsym(RTLD_NEXT, "linkat"))(from_dir, from, to_dir, to, flags);
}

extern "C" int rename(const char* from, const char* to)
{
    raise_if_named("rename");
    using call = int (*)(const char*, const char*);
    return reinterpret_cast<call>(dlsym(RTLD_NEXT, "rename"))(from, to);
}
