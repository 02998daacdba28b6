// Not formatted, on purpose: the lint check must refuse it.
int   main( ) {return 0 ;}
