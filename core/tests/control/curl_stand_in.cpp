// A stand-in for libcurl in the loader's tests: two of the functions the
// program calls, none of the others.
extern "C" void* curl_easy_init() { return nullptr; }
extern "C" int curl_global_init(long) { return 0; }
