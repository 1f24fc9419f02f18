// The unit of the shared precompiled test header: it only has to exist.
