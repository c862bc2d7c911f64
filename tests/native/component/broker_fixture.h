#pragma once
// The broker's two sides joined in memory: a BrokerServer over engines on the fixture's store,
// and clients whose channel hands each request to their own connection.
#include <memory>

#include "component/broker_client.h"
#include "component/broker_server.h"
#include "tests/native/component/engine_fixture.h"

namespace vardel::component::broker {

// A channel that calls the connection directly; `broken` makes it fail as a lost pipe does.
class LoopbackChannel : public BrokerChannel {
 public:
  explicit LoopbackChannel(std::unique_ptr<BrokerConnection> connection)
      : connection_(std::move(connection)) {}
  HResult Transact(const std::string& request, std::string* reply) override {
    ++transacts;
    if (broken) return kEFail;
    *reply = connection_->Handle(request);
    return kSOk;
  }
  bool broken = false;
  int transacts = 0;

 private:
  std::unique_ptr<BrokerConnection> connection_;
};

// A client that owns its channel.
class LoopbackClient : public BrokerClient {
 public:
  explicit LoopbackClient(std::unique_ptr<LoopbackChannel> channel)
      : BrokerClient(channel.get()), channel_(std::move(channel)) {}
  LoopbackChannel& channel() { return *channel_; }

 private:
  std::unique_ptr<LoopbackChannel> channel_;
};

// Components that are clients of the server, each on a connection of its own for `caller`.
class LoopbackFactory : public policy::ComponentFactory {
 public:
  LoopbackFactory(BrokerServer* server, const Caller& caller) : caller_(caller), server_(server) {}
  HResult Create(std::unique_ptr<policy::PolicyComponent>* component) override {
    std::unique_ptr<BrokerConnection> connection;
    VARDEL_RETURN_IF_FAILED(server_->Connect(caller_, &connection));
    *component = std::make_unique<LoopbackClient>(
        std::make_unique<LoopbackChannel>(std::move(connection)));
    return kSOk;
  }
  Caller caller_;

 private:
  BrokerServer* server_;
};

class BrokerTest : public EngineTest {
 protected:
  std::unique_ptr<LoopbackClient> Connect(const Caller& caller) {
    std::unique_ptr<policy::PolicyComponent> component;
    LoopbackFactory factory(&server, caller);
    EXPECT_EQ(factory.Create(&component), kSOk);
    return std::unique_ptr<LoopbackClient>(static_cast<LoopbackClient*>(component.release()));
  }

  testing::FakeMachine machine;
  EngineFactory engines{StorePath(), env};
  BrokerServer server{BrokerServerPorts{&engines, &clock, &sense, &machine}};
};

}  // namespace vardel::component::broker
