// Any bytes as a model file for a small 4-3-5 network: a load either takes
// exactly the parameters the file holds, all finite, or leaves the network's
// parameters as they were; it never reads or writes past what it allocated.
#include "scratch_file.hpp"

#include "Korvel/core.hpp"
#include "Korvel/files/model_file.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Magic, version, the learning rule from version 3 on, layer count, three
// widths and the parameter count.
size_t headerBytes(const uint8_t* file) { return 8 + 4 + (file[8] >= 3 ? 4 : 0) + 4 + 3 * 4 + 8; }

ModelRecord& smallModel() {
    static const LayerStructure_t layers[] = {{4, SIGMOID}, {3, SIGMOID}, {5, SIGMOID}};
    static NeuralNetwork net(layers, 3, false);
    static ModelRecord model(net);
    return model;
}

// The floats the file holds from `at` on, as a successful load must have taken them.
bool holds(const std::vector<float>& values, const uint8_t* file, size_t at) {
    return std::memcmp(values.data(), file + at, values.size() * sizeof(float)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch("model-fuzz");
    ModelRecord& model = smallModel();
    NeuralNetwork& net = model.network();
    net.resetParameters();
    const std::vector<float> weights = net.hostWeights();
    const std::vector<float> biases = net.hostBiases();
    const ModelFileResult result = loadModelFile(model, scratch.write(data, size));
    if (!result.ok()) {
        if (result.failure.describe().empty()) failCheck("a refused load says nothing, status", static_cast<size_t>(result.status));
        if (net.hostWeights() != weights || net.hostBiases() != biases)
            failCheck("a refused load changed the network, status", static_cast<size_t>(result.status));
        return 0;
    }
    // Version 1 ends after the biases; later versions add the calibration record.
    const size_t header = headerBytes(data);
    const size_t parameterEnd = header + (weights.size() + biases.size()) * sizeof(float);
    if (size != parameterEnd + 4 && size != parameterEnd + MODEL_FILE_CALIBRATION_BYTES + 4)
        failCheck("a file of another length was loaded, bytes", size);
    if (!holds(net.hostWeights(), data, header)) failCheck("the weights are not the file's", size);
    if (!holds(net.hostBiases(), data, header + weights.size() * sizeof(float)))
        failCheck("the biases are not the file's", size);
    for (const std::vector<float>* values : {&net.hostWeights(), &net.hostBiases()})
        for (const float v : *values)
            if (!std::isfinite(v)) failCheck("a non-finite parameter was loaded", size);
    return 0;
}
