// The fault library (fault.cc), for a test that links it in: the failures
// it gives are named as in RULELIST_FAULT.
#ifndef RULELIST_FAULT_H
#define RULELIST_FAULT_H

// Gives the failure that request names from now on, in place of any other;
// null or "" for none.
extern "C" void askfault(const char *request);

// Whether the failure asked for last has been given.
extern "C" bool faultfired();

// How many times it has been given.
extern "C" long faultsgiven();

// How many times the program has called read().
extern "C" long reads();

#endif
