# Read by ctest after the tests that GoogleTest's discovery added: the
# longest start first, so that they run beside the others rather than
# alone at the end.
set_tests_properties(Scan.HundredThousandEntries
                     Listing.EachCaseThroughTheProgram
                     PROPERTIES COST 1000)
