// The graph output that carries a model's text vectors, and the check that the encoder computes it.
//
// The output is the graph's only one, else the first declared of "text_embeds", "last_hidden_state"
// and "sentence_embedding". The encoder computes the last hidden state and pools its first token, so
// the chosen output must be that hidden state, or its first token (picked by Gather or Slice, maybe
// reshaped), either of them maybe divided by its Euclidean length. Anything else (mean pooling, a
// pooler layer, another layer's state) is a ModelError rather than vectors that differ from the
// model's. Pure functions; safe from any thread.
#pragma once

#include <onnx/onnx_pb.h>

#include <string>

namespace mivo_embed {

// The name of the output; `hidden_state_bias` is the bias initializer of the last layer's final
// normalisation, whose consuming node yields the last hidden state.
std::string declared_output(const onnx::GraphProto& graph, const std::string& hidden_state_bias);

}  // namespace mivo_embed
