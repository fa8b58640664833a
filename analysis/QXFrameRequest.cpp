#include "analysis/QXFrameRequest.h"

namespace {
thread_local QXFrameRequest* currentRequest = nullptr;
}

QXFrameRequest* QXFrameRequest::current() { return currentRequest; }

QXFrameRequest::Scope::Scope(QXFrameRequest& request) : previous_(currentRequest) {
  currentRequest = &request;
}

QXFrameRequest::Scope::~Scope() { currentRequest = previous_; }
