// An object for the check of the hardening, compiled without a part of it.
int hardeningcheck(int x) { return x + 1; }
