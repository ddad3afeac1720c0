/* A library with the file name of a real one and none of its functions. */
int kavrel_fake_library_marker = 1;
