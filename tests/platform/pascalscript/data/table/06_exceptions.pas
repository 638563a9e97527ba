{ Exceptions: try/except/finally, raise, handler choice by class }
type
  EMyError = class(Exception);
  EMyDetail = class(EMyError);

var
  Log: string;

procedure Check(N: Integer);
begin
  if N < 0 then raise EMyDetail.Create('negative: ' + IntToStr(N));
  if N = 0 then raise EMyError.CreateFmt('zero at %d', [N]);
  Log := Log + IntToStr(N);
end;

function Safe(N: Integer): string;
begin
  try
    Check(N);
    Result := 'ok';
  except
    on E: EMyDetail do Result := 'detail ' + E.Message;
    on E: EMyError do Result := 'my ' + E.Message + ' ' + E.ClassName;
  end;
end;

function WithFinally: Integer;
begin
  Result := 1;
  try
    Log := Log + '[try]';
    Exit;
  finally
    Log := Log + '[finally]';
    Result := 2;
  end;
  Result := 3;
end;

procedure Main;
var
  I: Integer;
begin
  Print(Safe(5) + ' | ' + Safe(-3) + ' | ' + Safe(0));
  Log := '';
  Print(IntToStr(WithFinally) + ' ' + Log);
  try
    I := StrToInt('12x');
    Print('not reached');
  except
    on E: EConvertError do Print('convert: ' + E.ClassName);
  end;
  try
    I := 0;
    I := 10 div I;
  except
    on E: EMathError do Print('math');
    on E: EIntError do Print('int: ' + E.ClassName);
  end;
  try
    try
      raise Exception.Create('inner');
    finally
      Print('cleanup');
    end;
  except
    on E: Exception do Print('outer got ' + E.Message);
  end;
  try
    try
      raise EMyError.Create('again');
    except
      on E: EMyError do
      begin
        Print('first ' + E.Message);
        raise;
      end;
    end;
  except
    on E: Exception do Print('second ' + E.Message + ' ' + BoolToStr(E is EMyError, True));
  end;
  try
    raise EMyDetail.Create('x');
  except
    on E: EConvertError do Print('wrong');
  else
    Print('else branch');
  end;
  try
    Print('no error');
  except
    Print('wrong');
  end;
  try
    raise Exception.Create('caught all');
  except
    Print('bare except');
  end;
  I := 0;
  while True do
  begin
    try
      Inc(I);
      if I = 3 then Break;
    finally
      Log := Log + IntToStr(I);
    end;
  end;
  Print(Log);
end;
