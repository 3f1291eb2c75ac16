# Writes OUTPUT, a C++ source defining site_files::kFaviconBytes as the bytes of INPUT, so that
# the server carries its icon whatever directory it runs from.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
file(WRITE ${OUTPUT}
     "#include \"internal/services/handler/site_files/favicon_bytes.h\"\n\n"
     "namespace site_files {\n\n"
     "static const char kBytes[] = \"${escaped}\";\n"
     "const std::string_view kFaviconBytes(kBytes, sizeof(kBytes) - 1);\n\n"
     "}  // namespace site_files\n")
