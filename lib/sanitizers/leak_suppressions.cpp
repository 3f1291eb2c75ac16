// The leaks of other people's libraries that the leak checker of the sanitizer builds is told to
// ignore, for every binary of the project (tests, fuzz targets, the server and its tools): this is
// the one place they are listed. Each is bounded and lies in code we cannot change; they are
// matched by module, since the libraries carry no debugging symbols to match their functions by.
//
// - source-highlight's parser of language definitions leaks a few kilobytes for each file it
//   reads; lib/markdown reads each definition once per thread and keeps it.
// - libheif's AV1 decoder, dav1d 1.0, loses 40 bytes of an AVIF whose image data is empty when it
//   refuses it: one small block per refused upload.
//
// Outside the sanitizer builds nothing calls this function.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsource-highlight.so\n"
         "leak:libdav1d.so\n";
}
