// The filter's name and version in the library's .comment section, where a user can read
// them from the file alone (readelf -p .comment libfltfits.so).
#ident FLTFITS_IDENT
