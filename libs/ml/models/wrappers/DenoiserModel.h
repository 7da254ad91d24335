#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "libs/ml/core/DataType.h"
#include "libs/ml/core/Feature.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"
#include "libs/ml/models/adapters/TilingUtils.h"

namespace ml_engine {

/// Denoises one tile of a rendered image with a model of three inputs, "input_features" [1, 11, 512, 512] (seven
/// feature images of 3, 1, 1, 1, 3, 1, 1 channels, planar), "input_error" and "input_radiance" [1, 4, 512, 512],
/// and one output "output" [1, 4, 414, 414], all Float or all Float16. The network uses the operator
/// "custom_gather", which `register_operators` makes known before the engine context starts.
///
/// Either host path or device path, never both on one object: `prepare_host_io`, then per tile `upload_host_io`,
/// `evaluate` and `get_result_host_io`; or `prepare_device_io`, then the device uploads and results, or a host that
/// writes and reads the device tensors through their shared handles. Calls of one object come from one thread.
class DenoiserModel : public QuorraModel {
public:
    /// Feature images in the stack and their channel counts, in tensor order.
    static constexpr uint64_t num_feature_images = 7;
    static constexpr uint64_t feature_channels[num_feature_images] = {3, 1, 1, 1, 3, 1, 1};
    /// Channels that the error and the radiance images supply.
    static constexpr uint64_t image_channels = 4;

    /// Loads the model and logs its device.
    explicit DenoiserModel(const QuorraModelSpec& spec);
    ~DenoiserModel() override;

    /// Registers "custom_gather"; the arguments are not used. Fails when repeated or once the runtime has started.
    static void register_operators(const std::vector<std::filesystem::path>& i_paths, bool i_flag);
    static void set_root_directory(const std::filesystem::path& path);
    static std::filesystem::path get_root_directory();
    /// In-memory metadata for the model bytes, which are copied: the model form above with element type `type`,
    /// named "Denoiser_" and the bytes' 64-bit FNV-1a hash; the component is a "secured_memory_stream" when
    /// `encrypted`, whose key the `QuorraModelSpec` must then carry.
    static std::shared_ptr<OrvelQuorra::ModelMetadata> make_metadata(const uint8_t* data, uint64_t size,
                                                                     OrvelQuorra::DataType type, bool encrypted);

    uint64_t get_num_features() const { return num_feature_images; }
    uint64_t get_num_input_images() const { return num_feature_images + 2; }
    uint64_t get_num_input_tensors() const;
    uint64_t get_input_height() const;
    uint64_t get_input_width() const;
    uint64_t get_output_height() const;
    uint64_t get_output_width() const;
    /// Byte sizes of the tensors; they need a prepare step.
    uint64_t get_input_feature_bytesize() const;
    uint64_t get_input_error_bytesize() const;
    uint64_t get_input_radiance_bytesize() const;
    uint64_t get_output_radiance_bytesize() const;
    /// Whether the prepared tensors are Float16; refuses features of mixed element types.
    bool use_fp16() const;
    /// Whether the model runs on a GPU device.
    bool gpu_inference() const;

    /// The file descriptors of the device tensors' memory, for another device to import; the tensors own them.
    void* get_input_feature_handle() const;
    void* get_input_error_handle() const;
    void* get_input_radiance_handle() const;
    void* get_output_radiance_handle() const;

    /// Host tensors for the four features, bound once; a second call replaces them.
    void prepare_host_io();
    /// Shared device tensors on the model's device, of input 0's element type, bound once.
    void prepare_device_io();
    /// Copies the seven feature images, the error and the radiance into the host tensors. Needs `prepare_host_io`.
    void upload_host_io(const std::vector<ImageAccessor>& i_input_features, const ImageAccessor& i_input_error,
                        const ImageAccessor& i_input_radiance, const SourceTargetTileMapping& i_tiles);
    /// The same through zero-filled staging tensors into the device tensors. Needs `prepare_device_io`; a failed
    /// transfer throws `MLException`.
    void upload_device_io(const std::vector<ImageAccessor>& i_input_features, const ImageAccessor& i_input_error,
                          const ImageAccessor& i_input_radiance, const SourceTargetTileMapping& i_tiles) const;
    void evaluate();
    /// Copies the output into the float32 samples of the target image.
    void get_result_host_io(const ImageAccessorWritable& o_target, const SourceTargetTileMapping& i_tiles) const;
    /// Downloads the output through a staging tensor first; a failed transfer throws `MLException`.
    void get_result_device_io(const ImageAccessorWritable& o_target, const SourceTargetTileMapping& i_tiles) const;

private:
    std::shared_ptr<OrvelQuorra::QuorraModel::QuorraBinding> binding;
    std::shared_ptr<OrvelQuorra::QuorraFeature> m_input_feature;
    std::shared_ptr<OrvelQuorra::QuorraFeature> m_input_error;
    std::shared_ptr<OrvelQuorra::QuorraFeature> m_input_radiance;
    std::shared_ptr<OrvelQuorra::QuorraFeature> m_output_radiance;
};

} // namespace ml_engine
