// The ceiling that the upload pacing of our server sets, measured on this machine: a loopback
// receiver that does what our upload loop does — 65535-byte receives written to a file, and at
// every eleventh chunk a flush to storage and a 10 ms sleep — fed as fast as the client can.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The nominal figure: eleven chunks per 10 ms, in MB/s (about 72).
double NominalUploadCeiling();

// Sends `bytes` of `source` to the model receiver, which writes into `scratch_file`; returns
// MB/s, or 0 on failure.
double MeasureUploadCeiling(const std::string& source, uint64_t bytes,
                            const std::string& scratch_file);

}  // namespace bench
