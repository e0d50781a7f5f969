/*
 * Pins down how gather_launch_options turns environment variables, command-line arguments and
 * standard input into LaunchOptions, an EarlyExit or an OptionsError. A test describes one launch
 * as a Case, and gather feeds it through an in-memory environment and stream, so the real process
 * environment is not consulted by that lookup. The options and failure helpers then unwrap the
 * outcome a test expects. The last test calls secrets::parse directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "mivo_server/options.hpp"

namespace mivo_server {
namespace {

struct Case {
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string stdin_text;
};

std::variant<LaunchOptions, EarlyExit> gather(const Case& run) {
  // The program name takes the first slot, as in argv; the arguments under test start after it.
  std::vector<std::string> args{"mivo-zuvaduv"};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::istringstream in(run.stdin_text);
  return gather_launch_options(
      [&](const char* name) -> std::optional<std::string> {
        // An absent variable yields nullopt, which stays distinct from one set to an empty string.
        const auto it = run.env.find(name);
        return it == run.env.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      args, in);
}

// If gathering ends in an EarlyExit, std::get throws and the test fails instead of reading default
// options.
LaunchOptions options(const Case& run) { return std::get<LaunchOptions>(gather(run)); }

// Only OptionsError is caught. A launch that gathers or exits early returns the placeholder, which
// then shows up in the failed comparison.
std::string failure(const Case& run) {
  try {
    gather(run);
  } catch (const OptionsError& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(LaunchOptions, EnvironmentAndArgumentPrecedence) {
  // A malformed port in the environment counts as unset, while the same text after --port is an
  // error (see Failures).
  EXPECT_FALSE(options({{{"MIVO_PORT", "eighty"}}, {}, ""}).port.has_value());
  EXPECT_EQ(options({{{"MIVO_PORT", "+9000"}}, {}, ""}).port, 9000);
  EXPECT_EQ(options({{{"MIVO_PORT", "9000"}}, {"--port", "9001"}, ""}).port, 9001);
  EXPECT_FALSE(options({{{"MIVO_BIND", "   "}}, {}, ""}).bind.has_value());
  EXPECT_EQ(options({{}, {"--host", "::1"}, ""}).bind->to_string(), "::1");
  EXPECT_EQ(options({{}, {"--bind", "all"}, ""}).bind->to_string(), "0.0.0.0");
  EXPECT_EQ(options({{}, {"--bind", " localhost "}, ""}).bind->to_string(), "127.0.0.1");
  // Each switch has its own off words, matched exactly: `no` leaves TLS on but turns embeddings
  // off, and `Off` with a capital does not.
  EXPECT_TRUE(options({{{"MIVO_TLS", "no"}}, {}, ""}).tls);
  EXPECT_FALSE(options({{{"MIVO_TLS", "off"}}, {}, ""}).tls);
  EXPECT_TRUE(options({{{"MIVO_TLS", "0"}}, {"--tls"}, ""}).tls);
  EXPECT_FALSE(options({{{"MIVO_EMBEDDINGS", "no"}}, {}, ""}).embeddings);
  EXPECT_TRUE(options({{{"MIVO_EMBEDDINGS", "Off"}}, {}, ""}).embeddings);
  EXPECT_TRUE(options({{{"MIVO_ALLOW_REMOTE_PEERS", "yes"}}, {}, ""}).allow_remote_peers);
  // The leading space matters here: this value is not trimmed, unlike the one given to --bind.
  EXPECT_FALSE(options({{{"MIVO_ALLOW_REMOTE_PEERS", " 1"}}, {}, ""}).allow_remote_peers);
  EXPECT_TRUE(options({{{"MIVO_TLS_DEBUG", "1"}}, {}, ""}).tls_debug);
  EXPECT_EQ(options({{{"MIVO_PARENT_PID", "-7"}}, {}, ""}).parent_pid, -7);
  EXPECT_EQ(
      options({{{"MIVO_PAIRING_TOKEN", "a"}}, {"--token", "b", "--pairing-token", "c"}, ""}).pairing_token,
      "c");
  // A value that is not valid UTF-8 counts as unset.
  EXPECT_FALSE(options({{{"MIVO_AI_MODEL", "\xff"}}, {}, ""}).ai_model.has_value());
}

TEST(LaunchOptions, HostLists) {
  const auto o =
      options({{{"MIVO_ALLOWED_HOSTS", " Mac.Example , ,other.example"}}, {"--allow-host", "a,b"}, ""});
  // The environment list is split on commas, trimmed and stripped of empty items, and comes first.
  // An argument adds one entry whole, so `a,b` stays a single host.
  EXPECT_EQ(o.allowed_hosts, (std::vector<std::string>{"Mac.Example", "other.example", "a,b"}));
  EXPECT_EQ(options({{{"MIVO_ADVERTISE_HOSTS", "x.ts.net,y=provider"}}, {"--advertise-host", "z"}, ""})
                .advertised_hosts,
            (std::vector<std::string>{"x.ts.net", "y=provider", "z"}));
}

TEST(LaunchOptions, Failures) {
  // In the first case a bad MIVO_BIND fails even though --version is present, and the message
  // names the flag, not the variable.
  const struct {
    Case run;
    std::string text;
  } cases[] = {
      {{{{"MIVO_BIND", "LOCALHOST"}}, {"--version"}, ""},
       "--bind needs an IP address (or localhost/any), got `LOCALHOST`"},
      {{{}, {"--host", "nowhere"}, ""}, "--bind needs an IP address (or localhost/any), got `nowhere`"},
      {{{}, {"--token"}, ""}, "--token needs a value"},
      {{{}, {"--port", "eighty"}, ""}, "--port: invalid digit found in string"},
      {{{}, {"--port", "70000"}, ""}, "--port: number too large to fit in target type"},
      {{{}, {"--port", ""}, ""}, "--port: cannot parse integer from empty string"},
      {{{}, {"--token-stdin"}, "  \nsecond"}, "--token-stdin was given but stdin carried no token"},
      {{{}, {"--secrets-stdin"}, "DATABASE_KEY=k\n"},
       "--secrets-stdin was given but stdin carried no PAIRING_TOKEN"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.run), c.text);
  EXPECT_EQ(failure({{}, {"--port=8675"}, ""}), "unknown argument `--port=8675`\n\n" + usage_text());
  // Arguments are taken left to right: the unknown one fails before --version is reached, and the
  // reverse order exits early instead.
  EXPECT_EQ(failure({{}, {"--bogus", "--version"}, ""}), "unknown argument `--bogus`\n\n" + usage_text());
}

TEST(LaunchOptions, HelpAndVersionEndGathering) {
  EXPECT_EQ(std::get<EarlyExit>(gather({{}, {"--version", "--bogus"}, ""})).output, "mivo-zuvaduv 0.1.0\n");
  EXPECT_EQ(std::get<EarlyExit>(gather({{}, {"-V"}, ""})).output, "mivo-zuvaduv 0.1.0\n");
  EXPECT_EQ(std::get<EarlyExit>(gather({{}, {"-h"}, ""})).output, usage_text() + "\n");
  EXPECT_EQ(usage_text().substr(0, usage_text().find('\n')),
            "mivo-zuvaduv \u2014 the self-hosted Mivo server");
  EXPECT_NE(usage_text().find("                   https://relay.mivo.app)\n"), std::string::npos);
}

TEST(LaunchOptions, StandardInputSecrets) {
  // PAIRING_TOKEN=second beats the earlier duplicate, the bare first line and the environment.
  // DATABASE_KEY splits at its first `=`, giving `a=b`.
  auto o = options({{{"MIVO_PAIRING_TOKEN", "env"}},
                    {"--token-stdin", "--secrets-stdin"},
                    "  line-token \r\nPAIRING_TOKEN=first\nDATABASE_KEY = a=b \nPAIRING_TOKEN=second"});
  EXPECT_EQ(o.pairing_token, "second");
  EXPECT_EQ(o.database_key, "a=b");
  EXPECT_FALSE(o.ai_bridge_token.has_value());
  o = options(
      {{{"AI_BRIDGE_TOKEN", "from-env"}}, {"--secrets-stdin"}, "PAIRING_TOKEN=t\nAI_BRIDGE_TOKEN=00ff\n"});
  EXPECT_EQ(o.ai_bridge_token, "00ff");
  // The bridge secret is never read from the environment.
  o = options({{{"AI_BRIDGE_TOKEN", "from-env"}, {"MIVO_AI_BRIDGE_TOKEN", "x"}},
               {"--secrets-stdin"},
               "PAIRING_TOKEN=t\n"});
  EXPECT_FALSE(o.ai_bridge_token.has_value());
  // Empty input is accepted here because the environment already supplies a pairing token.
  o = options({{{"MIVO_PAIRING_TOKEN", "env"}}, {"--secrets-stdin"}, ""});
  EXPECT_EQ(o.pairing_token, "env");
  EXPECT_FALSE(o.database_key.has_value());
  EXPECT_EQ(options({{}, {"--token-stdin"}, "  tok  \nrest"}).pairing_token, "tok");
}

TEST(Secrets, ParseSkipsMalformedLines) {
  // Lines lacking `=`, a key or a value are dropped. `  A = 1 \r` trims to A=1, then A=2 replaces
  // it.
  const auto map = secrets::parse("PAIRING_TOKEN\n=v\nEMPTY=\n  A = 1 \r\nB=x=y\r\nA=2\nlower=3");
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"A", "2"}, {"B", "x=y"}, {"lower", "3"}}));
}

}  // namespace
}  // namespace mivo_server
