/*
 * Reads an ONNX model and serves its float tensors by name, with their shapes checked.
 * ModelWeights::open parses the graph, notes how Add and MatMul nodes are wired, and points each
 * tensor either into a memory-mapped external file or at a copy it owns. tensor() and dense() then
 * hand out plain pointers into that storage, so these are valid only while the weights object
 * keeps it. release_pages lets the system take back mapped memory that has been used.
 */
#include "onnx_weights.hpp"

#include <fcntl.h>
#include <onnx/onnx_pb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mivo_embed {

// A whole file mapped read-only; unmapped when the last tensor user lets go.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw ModelError("cannot open model data " + path.filename().string() + ": " +
                       std::generic_category().message(errno));
    struct stat st{};
    // A directory can also be opened read-only, so the type is checked here. The destructor does
    // not run when a constructor throws, which is why each failure path closes the descriptor
    // itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw ModelError("model data " + path.filename().string() + " is not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null pointer and size 0. A mapping
    // outlives its descriptor, which can therefore be closed straight after.
    if (size_ > 0) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        ::close(fd);
        throw ModelError("cannot map model data " + path.filename().string() + ": " +
                         std::generic_category().message(errno));
      }
      data_ = static_cast<const unsigned char*>(p);
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Dims {2, 3} give 6, no dims (a scalar) give 1, and a zero dim gives 0. The product is not
// checked here; checked_count has already refused negative and overflowing dims when the tensor
// was read.
std::size_t Tensor::count() const {
  std::size_t n = 1;
  for (const auto d : dims) n *= static_cast<std::size_t>(d);
  return n;
}

namespace {

std::uint64_t parse_u64(const std::string& text, const std::string& what) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a", "-1", " 5" and numbers beyond 64 bits are all refused.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw ModelError("model " + what + " is not a number: " + text);
  return value;
}

// Element count of a float tensor's dims, refusing negative dims and sizes that overflow.
std::size_t checked_count(const onnx::TensorProto& t) {
  std::size_t n = 1;
  for (const auto d : t.dims()) {
    if (d < 0) throw ModelError("model tensor " + t.name() + " has a negative dimension");
    const auto u = static_cast<std::size_t>(d);
    // Dividing the limit instead of multiplying keeps the test itself from overflowing. It holds
    // the count to SIZE_MAX / 4 for 4-byte floats, so the byte size computed from it in open()
    // cannot wrap either. A zero dim skips the division.
    if (u != 0 && n > (SIZE_MAX / sizeof(float)) / u)
      throw ModelError("model tensor " + t.name() + " is too large");
    n *= u;
  }
  return n;
}

// External data must be a plain file name beside the model: no directories, no way out.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

ModelWeights::ModelWeights() = default;
ModelWeights::ModelWeights(ModelWeights&&) noexcept = default;
ModelWeights& ModelWeights::operator=(ModelWeights&&) noexcept = default;
ModelWeights::~ModelWeights() = default;

ModelWeights ModelWeights::open(const std::filesystem::path& model_file) {
  std::ifstream in(model_file, std::ios::binary);
  if (!in) throw ModelError("cannot read model file " + model_file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = std::move(buffer).str();
  // ParseFromArray takes its length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX))
    throw ModelError("model file is too large to read without external data");
  onnx::ModelProto model;
  if (!model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || !model.has_graph())
    throw ModelError("model file is not a valid ONNX model");

  ModelWeights w;
  const auto dir = model_file.parent_path();
  const auto& graph = model.graph();
  for (const auto& node : graph.node()) {
    if (node.op_type() == "Add" && node.input_size() == 2) {
      // Recorded in both directions because a bias may be either operand. A later Add with the
      // same input replaces the entry, so a lookup suits names used by one Add, as a layer's bias
      // is.
      w.added_to_[node.input(0)] = node.input(1);
      w.added_to_[node.input(1)] = node.input(0);
    } else if (node.op_type() == "MatMul" && node.input_size() == 2 && node.output_size() == 1) {
      w.matmul_rhs_[node.output(0)] = node.input(1);
    }
  }

  // Keeps the nodes, the outputs and the INT64 constants, the type ONNX uses for shapes, for later
  // study of the graph. Float weights are left out so that their bytes are not held twice.
  auto structure = std::make_shared<onnx::GraphProto>();
  *structure->mutable_node() = graph.node();
  *structure->mutable_output() = graph.output();
  for (const auto& t : graph.initializer())
    if (t.data_type() == onnx::TensorProto::INT64) *structure->add_initializer() = t;
  w.structure_ = std::move(structure);

  for (const auto& t : graph.initializer()) {
    if (t.data_type() != onnx::TensorProto::FLOAT) continue;
    Tensor tensor;
    tensor.dims.assign(t.dims().begin(), t.dims().end());
    const std::size_t count = checked_count(t);
    const std::size_t bytes_needed = count * sizeof(float);

    if (t.data_location() == onnx::TensorProto::EXTERNAL) {
      std::string location;
      std::uint64_t offset = 0;
      std::optional<std::uint64_t> length;
      // The entries may come in any order. Without an offset the data starts at byte 0; a length
      // is optional, but when given it must match the dims exactly.
      for (const auto& kv : t.external_data()) {
        if (kv.key() == "location") location = kv.value();
        if (kv.key() == "offset") offset = parse_u64(kv.value(), "external data offset");
        if (kv.key() == "length") length = parse_u64(kv.value(), "external data length");
      }
      if (!is_plain_file_name(location))
        throw ModelError("model tensor " + t.name() + " names an external file outside the model folder");
      if (length && *length != bytes_needed)
        throw ModelError("model tensor " + t.name() + " has external data of the wrong length");
      // Tensors naming the same file share one mapping, created at the first of them.
      auto& file = w.mapped_[location];
      if (!file) file = std::make_shared<MappedFile>(dir / location);
      // The offset is tested first so that the subtraction cannot wrap, whereas adding offset and
      // size could. In a file of 100 bytes, 12 bytes at offset 90 are refused because only 10
      // remain.
      if (offset > file->size() || bytes_needed > file->size() - offset)
        throw ModelError("model tensor " + t.name() + " lies outside its external data file");
      const unsigned char* at = file->data() + offset;
      // A mapping starts on a page boundary, so the offset decides the alignment: 8 can be used in
      // place, while 6 cannot be read as 4-byte floats and is copied.
      if (reinterpret_cast<std::uintptr_t>(at) % alignof(float) == 0) {
        tensor.data = reinterpret_cast<const float*>(at);
      } else {
        auto& copy = w.owned_.emplace_back(count);
        std::memcpy(copy.data(), at, bytes_needed);
        tensor.data = copy.data();
      }
    } else if (t.has_raw_data()) {
      if (t.raw_data().size() != bytes_needed)
        throw ModelError("model tensor " + t.name() + " has data of the wrong length");
      auto& copy = w.owned_.emplace_back(count);
      std::memcpy(copy.data(), t.raw_data().data(), bytes_needed);
      tensor.data = copy.data();
    } else {
      // Neither external nor raw, so the values must sit in the typed float field, one entry per
      // element.
      if (static_cast<std::size_t>(t.float_data_size()) != count)
        throw ModelError("model tensor " + t.name() + " has data of the wrong length");
      auto& copy = w.owned_.emplace_back(t.float_data().begin(), t.float_data().end());
      tensor.data = copy.data();
    }
    w.tensors_[t.name()] = std::move(tensor);
  }
  return w;
}

// Tells the system that the pages under this range may be dropped; a later read brings them back
// from the file, so the pointers stay usable. Data held as a copy lies in no mapping, and the call
// then does nothing.
void ModelWeights::release_pages(const float* data, std::size_t count) const {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto end = begin + count * sizeof(float);
  for (const auto& [name, file] : mapped_) {
    const auto file_begin = reinterpret_cast<std::uintptr_t>(file->data());
    if (begin < file_begin || end > file_begin + file->size()) continue;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inwards so that only pages wholly inside the range go, and neighbouring tensors keep
    // theirs. With 4096-byte pages, bytes 5000 to 13000 shrink to 8192 to 12288, a single page; a
    // range that covers no whole page is left alone.
    const std::uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
    if (first < last) {
      auto* mapped = const_cast<unsigned char*>(file->data());
      ::madvise(mapped + (first - file_begin), last - first, MADV_DONTNEED);
    }
    return;
  }
}

// Null means no float tensor has this name; tensors of other types are not stored.
const Tensor* ModelWeights::find(std::string_view name) const {
  const auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

namespace {

std::string dims_text(const std::vector<std::int64_t>& dims) {
  std::string s = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + std::to_string(dims[i]);
  return s + "]";
}

}  // namespace

const float* ModelWeights::tensor(std::string_view name, const std::vector<std::int64_t>& dims) const {
  const Tensor* t = find(name);
  if (t == nullptr) throw ModelError("model has no float tensor " + std::string(name));
  // The match is exact, with no broadcasting: {1, 8} does not pass for {8}. Callers get a bare
  // pointer without a size, so this test is what lets them index by the dims they asked for.
  if (t->dims != dims)
    throw ModelError("model tensor " + std::string(name) + " has shape " + dims_text(t->dims) +
                     ", expected " + dims_text(dims));
  return t->data;
}

// Finds the weight of a linear layer in either of two forms. A tensor named after the layer is
// stored as {out, in} and flagged as transposed. Otherwise the weight may have any name and is
// reached from the bias: the Add that uses the bias gives the other operand, and the MatMul
// producing that operand gives its right input, stored as {in, out}.
DenseWeights ModelWeights::dense(const std::string& prefix, std::int64_t in, std::int64_t out) const {
  DenseWeights d;
  const std::string bias_name = prefix + ".bias";
  d.bias = tensor(bias_name, {out});
  if (find(prefix + ".weight") != nullptr) {
    d.weight = tensor(prefix + ".weight", {out, in});
    // The flag follows from how the weight was found, because a square layer's dims would not show
    // which way round it is.
    d.transposed = true;
    return d;
  }
  const auto sum = added_to_.find(bias_name);
  // Both lookups share one "not found" value, so a bias without an Add and an Add not fed by a
  // MatMul end in the same error.
  const auto rhs = sum == added_to_.end() ? matmul_rhs_.end() : matmul_rhs_.find(sum->second);
  if (rhs == matmul_rhs_.end()) throw ModelError("model has no weight for " + prefix);
  d.weight = tensor(rhs->second, {in, out});
  return d;
}

}  // namespace mivo_embed
