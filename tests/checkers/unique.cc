// A symbol that GCC makes unique ("u" to nm): a static data member of a
// class template, as a unit might define from a header. The linker keeps
// one copy of it for every object, as it does for a weak symbol.
template <typename T> struct counter {
	static int n;
};
template <typename T> int counter<T>::n;

int count()
{
	return ++counter<char>::n;
}
