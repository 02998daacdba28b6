// A weak object ("V" to nm), as a unit might define with an attribute, or
// as clang makes a static data member of a class template. The linker keeps
// one copy of it for every object.
[[gnu::weak]] int weakobject = 1;
