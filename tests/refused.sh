#!/bin/sh
# Runs a checker that must refuse what it is shown, then says whether it
# did: the test of a refusal (rulelist_refuses, CMakeLists.txt) looks for
# this line after the checker's own words, since a checker that says the
# right words and passes all the same has refused nothing.
"$@"
status=$?
if [ "$status" -ne 0 ]; then
	printf "\nrefused, with status %s\n" "$status"
fi
exit 0
