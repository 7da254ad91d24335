#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/core/Status.h"
#include "libs/ml/models/QuorraModelSpec.h"
#include "libs/ml/runtime/QuorraClient.h"

namespace ml_engine {

class MLException;

/// "CPU", "GPU", "DSP" or "NN"; "Unknown" for any other value.
std::string device_type_to_string(OrvelQuorra::DeviceType type);
/// "{CPU, GPU, }": every name followed by ", ", the last one too.
std::string device_list_to_string(const std::vector<OrvelQuorra::DeviceType>& types);
/// "Code 12:MODELMETADATA_FAILURE (ML Target not found)"; a code without a text gives
/// "QUORRA STATUS UNKNOWN (Status Code is 3, please update  status_code_lut() with description.)".
std::string quorra_status_to_string(OrvelQuorra::STATUS_CODE code);
/// Lines of name, type, disk file or root folder, and device, after an empty first line.
std::string model_info_to_string(const QuorraSingleFileModelInfo& info);
/// The model type's name and the device name, each lower-cased with every run of other bytes made one "_".
std::pair<std::string, std::string> extract_sanitized_backend_names(const QuorraSingleFileModelInfo& info);
/// The two sanitised names joined by "_", such as "winml_cpu_device".
std::string model_info_to_ascii_file_name(const QuorraSingleFileModelInfo& info);
/// Every device of every back-end of the runtime, numbered from 0 across the back-ends.
std::string list_detected_ml_devices();
/// The listing of `devices`, as `list_detected_ml_devices` writes the runtime's.
std::string device_map_to_string(const OrvelQuorra::DevicePtrsMap& devices);
/// Has no effect: the exception's text already reaches the log through whoever catches it.
void log_exception_to_error_console(const MLException& exception);

} // namespace ml_engine
