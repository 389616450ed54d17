#pragma once
// The program run on the recording FakeGui against the service emulator on
// loopback, in a scratch folder of its own that holds the settings file and
// the file to publish: what the session check's and the sign-in form's tests
// share.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cloud/origins.h"
#include "emulator/emulator.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace qp::app {

using Calls = std::vector<std::string>;

inline constexpr char kUser[] = "阿明";
inline constexpr char kPassword[] = "p&ss+=% 1";

class AppRunTest : public ::testing::Test {
 protected:
  // The emulator's accounts and sessions: the user's account, unless a test
  // needs more.
  virtual emulator::Options EmulatorOptions() {
    emulator::Options o;
    o.accounts[kUser] = kPassword;
    return o;
  }
  void SetUp() override {
    // No clipboard takes the link without a desktop; the desktop clipboard
    // of the machine running the tests is left alone.
    environment_.Unset("DISPLAY");
    environment_.Unset("WAYLAND_DISPLAY");
    run_ = scratch_.path();
    settings_ = run_ + "/设置.ini";
    process::SetRunDirectory(run_);
    file_ = run_ + "/a.txt";
    std::ofstream(file_) << "hello";
    emulator_ = std::make_unique<emulator::Emulator>(EmulatorOptions());
    ASSERT_TRUE(emulator_->Start()) << emulator_->error();
    origins_ = std::make_unique<cloud::ScopedOrigins>(cloud::ServiceOrigins{
        emulator_->origin(emulator::Origin::kAccount), emulator_->origin(emulator::Origin::kUpload),
        emulator_->origin(emulator::Origin::kShare)});
  }
  void TearDown() override {
    origins_.reset();
    emulator_.reset();
    process::SetRunDirectory("");
  }

  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  qp::testing::ScopedEnvironment environment_;
  std::string run_, settings_, file_;
  std::unique_ptr<emulator::Emulator> emulator_;
  std::unique_ptr<cloud::ScopedOrigins> origins_;
};

}  // namespace qp::app
